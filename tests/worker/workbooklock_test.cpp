#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "fatmount.h"
#include "process.h"
#include "tempdir.h"
#include "workbooklock.h"

using Result = WorkbookLock::Result;

namespace {

std::string holderstart()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return "Gridmule of " + std::string(::getpwuid(::getuid())->pw_name) + ", process " + std::to_string(::getpid()) +
           " on " + host + ", since ";
}

// Another user's Gridmule (daemon: uid 1, neither root nor a file's owner
// here) taking the workbook's guard in a process of its own. Hold: returns
// once the guard is taken, which the process keeps until killed; otherwise
// it ends with 0 where the guard was taken (and, with TakeTwice, a second
// one refused), without its release, as a crashed one does.
enum class Then { Exit, Hold, TakeTwice };
pid_t otheruser(const std::string& book, Then then)
{
    int taken[2];
    if (::pipe(taken) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(taken[1]);
        char byte = 0;
        if (then == Then::Hold)
            (void)!::read(taken[0], &byte, 1); // 0 bytes: it ended without the guard
        ::close(taken[0]);
        return pid;
    }
    if (::setgid(1) != 0 || ::setuid(1) != 0)
        _exit(2);
    auto* mine = new WorkbookLock; // not released where it ends: as a crash
    std::string said;
    if (mine->Take(book, said) != Result::Taken) {
        std::fprintf(stderr, "%s\n", said.c_str());
        _exit(1);
    }
    if (then == Then::TakeTwice) {
        const bool held = WorkbookLock().Take(book, said) == Result::Held;
        delete mine; // released: its lock file goes
        _exit(held ? 0 : 3);
    }
    if (then == Then::Hold) {
        (void)!::write(taken[1], "1", 1);
        ::pause();
    }
    _exit(0);
}

int exitcode(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Every name of one workbook file meets the same guard, whatever the
// environment of the login that asks (ssh, cron and sudo beside a desktop
// differ in XDG_RUNTIME_DIR); another workbook is free. The refusal names
// the holder: its user, process, machine and since when.
TEST(WorkbookLock, EveryNameOfOneWorkbookMeetsOneLockInEveryLogin)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(book, dir.file("link.xls"));
    std::filesystem::create_hard_link(book, dir.file("hard.xls"));
    WorkbookLock first;
    std::string said;
    ASSERT_EQ(first.Take(book, said), Result::Taken) << said;
    for (const std::string& name : {book, dir.file("link.xls"), dir.file("sub/../run.xls")})
        for (const char* runtime : std::initializer_list<const char*>{"/run/user/0", "", nullptr}) {
            if (runtime)
                ::setenv("XDG_RUNTIME_DIR", runtime, 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            WorkbookLock second;
            EXPECT_EQ(second.Take(name, said), Result::Held) << name << ": " << said;
            EXPECT_EQ(said.rfind(holderstart(), 0), 0u) << said;
        }
    EXPECT_EQ(WorkbookLock().Remedy(), "Stop that conversion first, or choose another workbook.");
    WorkbookLock hard;
    EXPECT_EQ(hard.Take(dir.file("hard.xls"), said), Result::Held) << "another name of the same file";
    EXPECT_EQ(said.rfind(holderstart(), 0), 0u) << said;
    EXPECT_NE(said.find("through another name of the same workbook"), std::string::npos) << said;
    WorkbookLock other;
    EXPECT_EQ(other.Take(dir.write("other.xls", "workbook"), said), Result::Taken) << said;
}

// The office saves a workbook by writing a new file in its place: the guard
// follows the workbook's path, not the file it was when taken. Released, it
// leaves nothing behind.
TEST(WorkbookLock, TheGuardOutlivesTheOfficesSavesAndGoesAtRelease)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    std::string said;
    {
        WorkbookLock first;
        ASSERT_EQ(first.Take(book, said), Result::Taken) << said;
        struct stat before{};
        ::stat(book.c_str(), &before);
        dir.write("saved.tmp", "workbook, saved");
        ASSERT_EQ(std::rename(dir.file("saved.tmp").c_str(), book.c_str()), 0);
        struct stat after{};
        ::stat(book.c_str(), &after);
        ASSERT_NE(after.st_ino, before.st_ino) << "a save writes a new file";
        WorkbookLock second;
        EXPECT_EQ(second.Take(book, said), Result::Held) << said;
        EXPECT_TRUE(std::filesystem::exists(dir.file(".~tallyfold.run.xls#")));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(".~tallyfold.run.xls#"))) << "removed at release";
    WorkbookLock again;
    EXPECT_EQ(again.Take(book, said), Result::Taken) << said;
}

// A workbook that does not exist yet is known by its whole path: the same
// relative name in two folders is two workbooks.
TEST(WorkbookLock, ARelativeNameOfNoFileIsKnownByItsFolder)
{
    TempDir one, two;
    const auto here = std::filesystem::current_path();
    WorkbookLock first, second, again;
    std::string said;
    std::filesystem::current_path(one.path());
    ASSERT_EQ(first.Take("run.xls", said), Result::Taken) << said;
    EXPECT_EQ(again.Take(one.file("run.xls"), said), Result::Held) << "the same workbook by its whole path";
    std::filesystem::current_path(two.path());
    EXPECT_EQ(second.Take("run.xls", said), Result::Taken) << said;
    std::filesystem::current_path(here);
}

// A link or folder planted under the guard's name is no guard of ours: the
// conversion does not go on unguarded, the link is not followed, and the
// message says what the user can do.
TEST(WorkbookLock, ALockFilePlantedAsALinkIsRefusedWithARemedy)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    const std::string lock = dir.file(".~tallyfold.run.xls#");
    ASSERT_EQ(::symlink(dir.write("elsewhere", "").c_str(), lock.c_str()), 0);
    std::string said;
    EXPECT_EQ(WorkbookLock().Take(book, said), Result::Failed);
    EXPECT_EQ(said, lock + " is no lock file of Gridmule's (a link or a folder someone made there, which is not "
                           "followed): remove it, or put the workbook into a folder of your own");
    EXPECT_EQ(std::filesystem::file_size(dir.file("elsewhere")), 0u) << "a symlink is not followed";
}

// A holder that has ended blocks nobody, whatever its lock file says: the
// lock went with it. A lock file another user's ended conversion left (made
// by an earlier Gridmule, unreadable to others) is read where it can be and
// never written through: its owner's file keeps its bytes.
TEST(WorkbookLock, AHolderThatHasEndedBlocksNobody)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    const std::string lock = dir.file(".~tallyfold.run.xls#");
    const pid_t crashed = ::fork();
    if (crashed == 0) {
        std::string said;
        _exit((new WorkbookLock)->Take(book, said) == Result::Taken ? 0 : 1); // no release, as a crash
    }
    ASSERT_EQ(exitcode(crashed), 0);
    ASSERT_TRUE(std::filesystem::exists(lock)) << "a crash leaves its lock file";
    std::string said;
    {
        WorkbookLock after;
        EXPECT_EQ(after.Take(book, said), Result::Taken) << said;
        EXPECT_EQ(proc::slurp(lock).rfind(holderstart(), 0), 0u) << "made anew, naming its holder";
    }
    EXPECT_EQ(entriesin(dir.path()), 1);

    if (::getuid() == 0) {
        // Another user's, left in a folder where nobody may remove others'
        // files (sticky, as a shared lab folder is), naming a process of this
        // machine that has ended.
        ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const std::string stale = "Gridmule of nobody, process " + std::to_string(crashed) + " on " + host +
                                  ", since 08:00:00\n";
        dir.write(".~tallyfold.run.xls#", stale);
        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
        EXPECT_EQ(exitcode(otheruser(book, Then::Exit)), 0) << "an ended holder's file, held as it is";
        // Held by a live conversion, which the ended one's file does not name.
        const pid_t holder = otheruser(book, Then::Hold);
        WorkbookLock refused;
        EXPECT_EQ(refused.Take(book, said), Result::Held) << said;
        EXPECT_EQ(said, "another conversion; the lock file names " + stale.substr(0, stale.size() - 1) +
                            ", which has ended");
        EXPECT_EQ(refused.Remedy(), "Stop that conversion first, or choose another workbook.");
        ::kill(holder, SIGKILL);
        exitcode(holder);
        EXPECT_EQ(proc::slurp(lock), stale) << "another's file is not written through";
        ::unlink(lock.c_str());

        // Held by another user's live conversion in a file of its own: whom to ask.
        const pid_t other = otheruser(book, Then::Hold);
        WorkbookLock asked;
        EXPECT_EQ(asked.Take(book, said), Result::Held) << said;
        EXPECT_EQ(asked.Remedy(), "Ask " + std::string(::getpwuid(1)->pw_name) + " to stop it, or choose another "
                                  "workbook.")
            << said;
        ::kill(other, SIGKILL);
        exitcode(other);
    }
}

// A file system that reports one owner for every file (FAT mounted for
// root, some shares) is not judged by that owner: a lock file this
// conversion made is its own, though it shows root as its owner. Another
// user's conversion on a real FAT mounted through FUSE.
TEST(WorkbookLock, AFileSystemOfOneOwnerIsNotJudgedByIt)
{
    const FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.why();
    const std::string book = fat.file("run.xls");
    { std::ofstream(book) << "workbook"; }
    EXPECT_EQ(exitcode(otheruser(book, Then::TakeTwice)), 0);
    EXPECT_EQ(entriesin(fat.path()), 1) << "released, it leaves nothing";
}

// A lock file removed by hand while its conversion runs: the next conversion
// makes its own, and the first one's release leaves the second's alone, so a
// third is still refused.
TEST(WorkbookLock, ReleaseRemovesOnlyTheLockFileItHolds)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    const std::string lock = dir.file(".~tallyfold.run.xls#");
    std::string said;
    auto first = std::make_unique<WorkbookLock>();
    ASSERT_EQ(first->Take(book, said), Result::Taken) << said;
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    WorkbookLock second;
    ASSERT_EQ(second.Take(book, said), Result::Taken) << said;
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(lock)) << "the second conversion's lock file stays";
    WorkbookLock third;
    EXPECT_EQ(third.Take(book, said), Result::Held) << said;
}

// A reader of a hard-linked workbook may lock the workbook file itself as it
// likes: the guard does not use it. Names too long to put into a lock file's
// name get a short lock file of their own, the same for every conversion.
TEST(WorkbookLock, NoReaderOfTheWorkbookBlocksItAndLongNamesAreGuarded)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    std::filesystem::create_hard_link(book, dir.file("hard.xls"));
    const int reader = ::open(book.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
    std::string said;
    {
        WorkbookLock lock;
        EXPECT_EQ(lock.Take(book, said), Result::Taken) << said;
    }
    ::close(reader);

    const std::string longBook = dir.write(std::string(250, 'w') + ".xls", "workbook");
    WorkbookLock first, second;
    ASSERT_EQ(first.Take(longBook, said), Result::Taken) << said;
    EXPECT_EQ(second.Take(longBook, said), Result::Held) << said;
}
