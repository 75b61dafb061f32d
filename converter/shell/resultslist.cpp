#include "resultslist.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace {

constexpr int kPath = Qt::UserRole;
constexpr int kWhat = Qt::UserRole + 1;

} // namespace

ResultsList::ResultsList(QWidget* parent) : QListWidget(parent)
{
    setObjectName("results");
    setTextElideMode(Qt::ElideMiddle);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    hide();
}

void ResultsList::Kept(const QString& what, const std::string& path, const QString& note)
{
    // Bytes that are no UTF-8 are shown as the file system's names decode them.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
    QListWidgetItem* entry = nullptr;
    for (int i = 0; i < count() && !entry; ++i)
        if (item(i)->data(kPath).toString() == shown && item(i)->data(kWhat).toString() == what)
            entry = item(i);
    if (!entry) {
        entry = new QListWidgetItem(this);
        entry->setData(kPath, shown);
        entry->setData(kWhat, what);
    }
    entry->setText(QString("%1 (%2):\n    %3").arg(what, note, QFileInfo(shown).absoluteFilePath()));
    entry->setToolTip(shown);
    show();
    emit Changed();
}

void ResultsList::Clear()
{
    clear();
    hide();
    emit Changed();
}

QString ResultsList::Text() const
{
    QStringList lines;
    for (int i = 0; i < count(); ++i)
        lines << item(i)->text();
    return lines.join('\n');
}

int ResultsList::Height() const
{
    if (count() == 0)
        return 0;
    int rows = 0;
    for (int i = 0; i < count(); ++i)
        rows += sizeHintForRow(i);
    return 2 * frameWidth() + rows;
}

void ResultsList::contextMenuEvent(QContextMenuEvent* event)
{
    QListWidgetItem* entry = itemAt(event->pos());
    if (!entry)
        return;
    QMenu menu(this);
    menu.addAction("Copy path", [entry] { QApplication::clipboard()->setText(entry->data(kPath).toString()); });
    menu.exec(event->globalPos());
}
