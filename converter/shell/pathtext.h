#pragma once
#include <QString>
#include <string>

// A path shown in an edit control. A QString cannot hold bytes that are not
// UTF-8 (folder names from old Latin-1 file systems), so the bytes are kept
// beside the text shown and used for as long as the user leaves that text alone.
class PathText {
public:
    QString Show(const std::string& bytes);
    std::string Take(const QString& text) const;

private:
    std::string m_bytes;
    QString m_shown;
};

// The bytes on disk of a path that a file dialog gives as text: each folder
// and file name is looked up as it is stored, where its text alone cannot say.
std::string DiskPath(const QString& path);
