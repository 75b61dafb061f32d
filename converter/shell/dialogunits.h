#pragma once
#include <QFont>
#include <QRect>

// Dialog units to pixels, as the templates were laid out: 4 horizontal units
// per average character width and 8 vertical units per font height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect Map(int x, int y, int width, int height) const;
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

    // The dialogs' font: 6 x 13 base units, as "MS Shell Dlg" 8 pt on Windows.
    static QFont DialogFont();

private:
    int m_baseX;
    int m_baseY;
};
