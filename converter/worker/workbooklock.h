#pragma once
#include <string>

// One conversion at a time per workbook: two would write each other's rows
// into the same sheets. The guard lives beside the workbook, as the office's
// own lock file does (".~tallyfold.<name>#" in its folder, the workbook's
// symlinks resolved): it follows the workbook by its path, which the office's
// saves keep though each writes a new file, meets every login and user, and
// no cleanup of a temporary folder takes it away. Where the workbook has
// other names (hard links), the workbook file itself is locked too. Advisory
// locks, so they go with the process however that ends, and the office
// (started by us or not) never inherits them; the lock file goes at release.
class WorkbookLock {
public:
    WorkbookLock() = default;
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

    enum class Result { Taken, Held, Failed };
    // Held: another conversion holds the workbook, and said says which
    // ("Gridmule, process 4711, since 09:15:02"). Failed: no guard could be
    // taken (a folder the user may not write into, a lock file planted by
    // someone else ...), and said says why and what to do; the conversion
    // must not go on unguarded. A workbook in a folder that does not exist
    // needs no guard: the office will say that it is not there.
    Result Take(const std::string& workbookPath, std::string& said);

private:
    std::string m_file; // the lock file, while held
    int m_fd = -1;
    int m_identityFd = -1; // the workbook file, locked where it has other names
};
