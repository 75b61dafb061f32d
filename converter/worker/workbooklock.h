#pragma once
#include <string>

// One conversion at a time per workbook: two would write each other's rows
// into the same sheets. The lock is an advisory lock on a file named after
// the workbook file's identity (device and inode, so that hard links and
// symlinks of one workbook meet), in one folder for every login of the user
// whatever its environment, so it goes with the process however that ends,
// and the office (started by us or not) never inherits it.
class WorkbookLock {
public:
    // The locks live in "<root>/tallyfold-<uid>"; another root is for tests.
    explicit WorkbookLock(std::string root = "/tmp") : m_root(std::move(root)) {}
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

    enum class Result { Taken, Held, Failed };
    // Held: another conversion holds the workbook, and said says which
    // ("Gridmule, process 4711, since 09:15:02"). Failed: no lock could be
    // taken (a lock folder that is not the user's own, a full disk ...), and
    // said says why; the conversion must not go on unguarded.
    Result Take(const std::string& workbookPath, std::string& said);

private:
    std::string m_root;
    int m_fd = -1;
};
