#include "pathtext.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>

QString PathText::Show(const std::string& bytes)
{
    m_bytes = bytes;
    m_shown = QString::fromStdString(bytes);
    return m_shown;
}

std::string PathText::Take(const QString& text) const { return text == m_shown ? m_bytes : text.toStdString(); }

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The stored name in folder that reads as name, or name's own bytes.
std::string StoredName(const std::string& folder, const QString& name)
{
    const std::string plain = QFile::encodeName(name).toStdString();
    if (exists(folder + plain))
        return plain;
    std::string found = plain;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (QFile::decodeName(entry->d_name) == name) {
                found = entry->d_name;
                break;
            }
        ::closedir(dir);
    }
    return found;
}

} // namespace

std::string DiskPath(const QString& path)
{
    const std::string whole = QFile::encodeName(path).toStdString();
    if (exists(whole))
        return whole;
    std::string out = path.startsWith('/') ? "/" : "";
    const QStringList parts = path.split('/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i)
        out += StoredName(out, parts[i]) + (i + 1 < parts.size() ? "/" : "");
    return out;
}
