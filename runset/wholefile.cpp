#include "wholefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

std::string folderof(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder's own entry synced, so that a name just given survives a power
// cut; a file system that cannot sync a folder has nothing more to do.
int syncfolder(const std::string& path)
{
    const int fd = ::open(folderof(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
    ::close(fd);
    return error;
}

// The bytes written into fd, synced, and fd closed; errno's value, 0 when all went.
int writeall(int fd, std::string_view bytes)
{
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// A new file of ours in the private folder with the bytes in it; errno's value.
int makein(const PrivateFolder& folder, const std::string& name, std::string_view bytes)
{
    const int fd = ::open(folder.File(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? errno : writeall(fd, bytes);
}

// The file systems without hard links (FAT, exFAT, many SMB shares) say so
// with one of these.
bool nohardlinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

// A file system that does not know a rename that refuses to replace (FAT
// through FUSE, older kernels and file systems) says so with one of these.
bool nonoreplace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

} // namespace

PrivateFolder::PrivateFolder(const std::string& target)
{
    // A short name, so that it fits wherever the target's does.
    std::string name = folderof(target) + "/.~tf-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr)
        m_why = std::strerror(errno);
    else
        m_path = std::move(name);
}

PrivateFolder::~PrivateFolder()
{
    if (m_path.empty())
        return;
    // Only files are made here; whatever is left of them goes with the folder.
    if (DIR* dir = ::opendir(m_path.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
        for (const std::string& name : names)
            ::unlink(File(name).c_str());
    }
    ::rmdir(m_path.c_str());
}

namespace wholefile {

bool Place(const std::string& made, const std::string& path, std::string& why)
{
    if (::rename(made.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (const int error = syncfolder(path); error != 0) {
        why = std::strerror(error);
        return false;
    }
    return true;
}

bool Write(const std::string& path, std::string_view bytes, std::string& why)
{
    const PrivateFolder folder(path);
    if (!folder.Made()) {
        why = folder.Why();
        return false;
    }
    if (const int error = makein(folder, "whole", bytes); error != 0) {
        why = std::strerror(error);
        return false;
    }
    return Place(folder.File("whole"), path, why);
}

Outcome Claim(const std::string& path, std::string_view bytes, std::string& why)
{
    const PrivateFolder folder(path);
    if (!folder.Made()) {
        why = folder.Why();
        return Outcome::Failed;
    }
    const std::string made = folder.File("whole");
    if (const int error = makein(folder, "whole", bytes); error != 0) {
        why = std::strerror(error);
        return Outcome::Failed;
    }
    // Neither way replaces an existing name, whatever it is.
    int error = ::link(made.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (error != 0 && nohardlinks(error))
        error = ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (error != 0 && nonoreplace(error)) {
        // Neither exists here: the name is created once, and the bytes
        // written into it; readers take a file still held open by its
        // writer as not yet come.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = fd < 0 ? errno : writeall(fd, bytes);
        if (fd >= 0 && error != 0)
            ::unlink(path.c_str()); // ours, and not whole
    }
    if (error == 0)
        error = syncfolder(path);
    if (error == 0)
        return Outcome::Written;
    why = std::strerror(error);
    return error == EEXIST ? Outcome::Taken : Outcome::Failed;
}

} // namespace wholefile
