#include "filefilter.h"

#include <QStringList>

QString QtFileFilter(const char* windowsFilter)
{
    const QStringList parts = QString(windowsFilter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString description = parts[i];
        QString pattern = parts[i + 1] == "*.*" ? "*" : parts[i + 1];
        pattern.replace(';', ' '); // several patterns: ";" between them, a blank for Qt
        const qsizetype open = description.lastIndexOf('(');
        if (open >= 0)
            description = description.left(open).trimmed();
        filters << description + " (" + pattern + ")";
    }
    return filters.join(";;");
}
