#pragma once
// The office's lock file beside a workbook (".~lock.<name>#"). Every office
// crash leaves one, and offices then refuse the workbook as if its owner
// still had it open.
#include <sys/types.h>

#include <optional>
#include <string>

namespace office {

struct LockOwner {
    std::string user, host, since, profile;
    std::string Describe() const; // "root on labpc7 since 17.12.2026 09:15"
};

// The owner named in the workbook's lock file, if there is one.
std::optional<LockOwner> ReadLock(const std::string& workbookPath);

// Whether an office other than the one we are attached to (attachedPid) runs
// here with the lock's profile. A lock from another host always counts as held.
bool LockHeld(const LockOwner& owner, pid_t attachedPid);

// Removes the workbook's lock file when it is not held: its owner is gone.
void RemoveStaleLock(const std::string& workbookPath, pid_t attachedPid);

} // namespace office
