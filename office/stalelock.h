#pragma once
// The office's lock file beside a workbook (".~lock.<name>#"). Every office
// crash leaves one, and offices then refuse the workbook as if its owner
// still had it open.
//
// The rule, in one place: a lock is removed only when it is proved stale, that
// is when its host is this machine, this machine sees every process (the
// first PID namespace, /proc without hidepid), the lock's folder is no network
// share (where another machine of the same name may have written it), every
// office process here tells its profile, and none of them (but the one we are
// attached to) uses the lock's profile, compared as canonical paths. In every
// other case the lock counts as held.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace office {

struct LockOwner {
    std::string user, host, since, profile;
    // Set where the lock's name holds no lock record that can be read: what is
    // there instead. Such a lock counts as held.
    std::string unread;
    std::string Describe() const; // "root on labpc7 since 17.12.2026 09:15"
};

// The fields of a lock file's text ("name,user,host,time,profile URL;", with
// "\" escaping the next character); none when it is no lock, or one not yet
// ended by its ";" (still being written).
std::optional<LockOwner> ParseLock(const std::string& text);

// A profile URL or path as a canonical path: "file:///x//p%20q" -> "/x/p q",
// symlinks resolved. Empty when it is neither.
std::string ProfilePath(const std::string& urlOrPath);

// What this machine shows of the offices that may hold a lock.
struct MachineView {
    std::string host;
    bool seesEveryProcess = false;
    bool sharedFolder = false;         // the lock lies on a network file system
    std::vector<std::string> profiles; // canonical profile paths of the offices here
    bool unknownProfile = false;       // an office whose profile cannot be told
};

bool ProvedStale(const LockOwner& owner, const MachineView& machine);

// The owner of the workbook's lock when someone holds it; a lock proved stale
// is removed. Only a regular file's first 64 KiB are read: anything else at
// the lock's name (a FIFO, a folder, a file with no whole record in them)
// counts as held, with `unread` saying what it is. The office we are attached to (attachedPid) is ours: its profile
// holds no lock against us.
std::optional<LockOwner> HeldLock(const std::string& workbookPath, pid_t attachedPid);

} // namespace office
