#pragma once
#include <string>
#include <vector>

// One conversion at a time per workbook: two would write each other's rows
// into the same sheets. The guard lives beside the workbook, as the office's
// own lock file does (".~tallyfold.<name>#" in its folder, the workbook's
// symlinks resolved; a short name of its own where that would be too long):
// it follows the workbook by its path, which the office's saves keep though
// each writes a new file, meets every login and user, and no cleanup of a
// temporary folder takes it away. Other names of the same file in its folder
// (hard links) meet at a lock file of the file's own. Advisory locks on the
// lock files, so they go with the process however that ends (a holder that
// has ended blocks nobody, whatever its file says), and the office (started
// by us or not) never inherits them. Only a lock file this conversion made is
// written into, and at release removed (where it is still that file).
class WorkbookLock {
public:
    WorkbookLock() = default;
    ~WorkbookLock();
    WorkbookLock(const WorkbookLock&) = delete;
    WorkbookLock& operator=(const WorkbookLock&) = delete;

    enum class Result { Taken, Held, Failed };
    // Held: another conversion holds the workbook, and said says which
    // ("Gridmule of alice, process 4711 on lab3, since 09:15:02", and whether
    // that process has ended). Failed: no guard could be taken (a folder the
    // user may not write into, a link planted under the lock file's name ...),
    // and said says why and what the user can do; the conversion must not go
    // on unguarded. A workbook in a folder that does not exist needs no guard:
    // the office will say that it is not there.
    Result Take(const std::string& workbookPath, std::string& said);
    // What the user can do about a Held workbook: stop their own conversion,
    // or ask the user whose it is.
    std::string Remedy() const;

private:
    Result TakeOne(const std::string& file, const std::string& workbook, std::string& said);

    struct Held {
        std::string file;
        int fd;
        bool ours; // made by this conversion
    };
    std::vector<Held> m_held;
    std::string m_holder; // the login of a conversion that holds the workbook
};
