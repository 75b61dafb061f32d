#pragma once
#include <string>

// One conversion at a time per workbook: two would write each other's rows
// into the same sheets. The lock is an advisory lock on a file of the user's
// runtime folder named after the workbook's canonical path, so it goes with
// the process however that ends, and the office (started by us or not) never
// inherits it.
class WorkbookLock {
public:
    WorkbookLock() = default;
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

    // False when another conversion holds the workbook; holder then says which
    // ("Gridmule, process 4711, since 09:15:02"). Where no lock can be made at
    // all (no runtime folder of our own), the conversion goes on as before.
    bool Take(const std::string& workbookPath, std::string& holder);

private:
    int m_fd = -1;
};
