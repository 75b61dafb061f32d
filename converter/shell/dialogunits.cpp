#include "dialogunits.h"

#include <QFontMetrics>

namespace {

// MulDiv: a * b / c rounded to the nearest, so touching controls still touch.
int muldiv(int a, int b, int c) { return (a * b + c / 2) / c; }

} // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_baseX = (advance / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect DialogUnits::Map(int x, int y, int width, int height) const
{
    const int left = muldiv(x, m_baseX, 4);
    const int top = muldiv(y, m_baseY, 8);
    const int right = muldiv(x + width, m_baseX, 4);
    const int bottom = muldiv(y + height, m_baseY, 8);
    return QRect(left, top, right - left, bottom - top);
}

QFont DialogUnits::DialogFont()
{
    QFont font("DejaVu Sans Condensed");
    font.setPointSize(8);
    return font;
}
