#include "stalelock.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace office {

namespace {

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::filesystem::path LockPath(const std::string& workbookPath)
{
    const std::filesystem::path workbook(workbookPath);
    return workbook.parent_path() / (".~lock." + workbook.filename().string() + "#");
}

std::string HostName()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string WithoutSlash(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// The profile of an office process: its -env:UserInstallation, or the default
// profile in its user's home. Empty for a process that is no office.
std::string ProfileOf(const std::filesystem::path& process)
{
    const std::string cmdline = slurp(process / "cmdline");
    if (cmdline.substr(0, cmdline.find('\0')).find("soffice") == std::string::npos)
        return {};
    const std::string key = std::string(1, '\0') + "-env:UserInstallation=";
    if (const size_t at = cmdline.find(key); at != std::string::npos) {
        const size_t start = at + key.size();
        return cmdline.substr(start, cmdline.find('\0', start) - start);
    }
    struct stat st{};
    const passwd* user = ::stat(process.c_str(), &st) == 0 ? ::getpwuid(st.st_uid) : nullptr;
    return user ? std::string("file://") + user->pw_dir + "/.config/libreoffice/4" : std::string();
}

// The owner named in a lock file, if it is one.
std::optional<LockOwner> ReadLock(const std::filesystem::path& lock)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(lock, error))
        return std::nullopt;
    // "office user name,system user,host,time,profile URL;"
    const std::string text = slurp(lock);
    std::vector<std::string> fields;
    std::istringstream in(text.substr(0, text.find(';')));
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    if (fields.size() < 5)
        return std::nullopt;
    return LockOwner{fields[0].empty() ? fields[1] : fields[0], fields[2], fields[3], fields[4]};
}

bool LockHeld(const LockOwner& owner, pid_t attachedPid)
{
    if (owner.host != HostName())
        return true;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == attachedPid)
            continue;
        const std::string profile = ProfileOf(entry.path());
        if (!profile.empty() && WithoutSlash(profile) == WithoutSlash(owner.profile))
            return true;
    }
    return false;
}

} // namespace

std::string LockOwner::Describe() const { return user + " on " + host + " since " + since; }

std::optional<LockOwner> HeldLock(const std::string& workbookPath, pid_t attachedPid)
{
    const std::filesystem::path lock = LockPath(workbookPath);
    const std::optional<LockOwner> owner = ReadLock(lock);
    if (!owner || LockHeld(*owner, attachedPid))
        return owner;
    std::error_code error;
    std::filesystem::remove(lock, error);
    return std::nullopt;
}

} // namespace office
