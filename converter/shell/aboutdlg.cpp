/*
 * Lays out a fixed-size About box, placing its widgets by rectangles mapped through dialog units.
 */
#include "aboutdlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "dialogunits.h"
#include "resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    // Comes before du, which is built from font() and would otherwise get the old one.
    setFont(DialogUnits::DialogFont());
    const DialogUnits du(font());
    setWindowTitle("About Gridmule");
    setFixedSize(du.Map(0, 0, 170, 62).size());
    // Qt deletes the child widgets with their parent, this, so no pointer is kept.
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(res::kIconPath).pixmap(du.Map(14, 14, 21, 20).size()));
    icon->setGeometry(du.Map(14, 14, 21, 20));
    auto* name = new QLabel("Gridmule, Version 1.0", this);
    name->setTextFormat(Qt::PlainText);
    name->setGeometry(du.Map(42, 14, 114, 8));
    auto* line2 = new QLabel("Histograms of delay scans", this);
    line2->setGeometry(du.Map(42, 26, 114, 8));
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setGeometry(du.Map(113, 41, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
