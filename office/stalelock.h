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

// The owner of the workbook's lock when someone holds it: a lock from another
// host, or one whose profile an office here uses (other than the one we are
// attached to, attachedPid). A lock whose owner is gone is removed.
std::optional<LockOwner> HeldLock(const std::string& workbookPath, pid_t attachedPid);

} // namespace office
