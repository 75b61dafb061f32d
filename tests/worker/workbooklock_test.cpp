#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tempdir.h"
#include "workbooklock.h"

using Result = WorkbookLock::Result;

// Every name of one workbook file meets the same lock, whatever the
// environment of the login that asks (ssh, cron and sudo beside a desktop
// differ in XDG_RUNTIME_DIR); another workbook is free.
TEST(WorkbookLock, EveryNameOfOneWorkbookMeetsOneLockInEveryLogin)
{
    TempDir locks, dir;
    const std::string book = dir.write("run.xls", "workbook");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(book, dir.file("link.xls"));
    std::filesystem::create_hard_link(book, dir.file("hard.xls"));
    WorkbookLock first(locks.path());
    std::string said;
    ASSERT_EQ(first.Take(book, said), Result::Taken) << said;
    for (const std::string& name : {book, dir.file("link.xls"), dir.file("hard.xls"), dir.file("sub/../run.xls")})
        for (const char* runtime : std::initializer_list<const char*>{"/run/user/0", "", nullptr}) {
            if (runtime)
                ::setenv("XDG_RUNTIME_DIR", runtime, 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            WorkbookLock second(locks.path());
            EXPECT_EQ(second.Take(name, said), Result::Held) << name << ": " << said;
            EXPECT_EQ(said.rfind("Gridmule, process " + std::to_string(::getpid()) + ", since ", 0), 0u) << said;
        }
    WorkbookLock other(locks.path());
    EXPECT_EQ(other.Take(dir.write("other.xls", "workbook"), said), Result::Taken) << said;
}

// A workbook that does not exist yet is known by its whole path: the same
// relative name in two folders is two workbooks.
TEST(WorkbookLock, ARelativeNameOfNoFileIsKnownByItsFolder)
{
    TempDir locks, one, two;
    const auto here = std::filesystem::current_path();
    WorkbookLock first(locks.path()), second(locks.path()), again(locks.path());
    std::string said;
    std::filesystem::current_path(one.path());
    ASSERT_EQ(first.Take("run.xls", said), Result::Taken) << said;
    EXPECT_EQ(again.Take(one.file("run.xls"), said), Result::Held) << "the same workbook by its whole path";
    std::filesystem::current_path(two.path());
    EXPECT_EQ(second.Take("run.xls", said), Result::Taken) << said;
    std::filesystem::current_path(here);
}

// A lock folder that others may write into, or that is someone else's, would
// let them hold or free our locks: no conversion goes on unguarded there.
TEST(WorkbookLock, ALockFolderThatIsNotTheUsersOwnIsRefused)
{
    TempDir locks, dir;
    const std::string book = dir.write("run.xls", "workbook");
    const std::string folder = locks.file("tallyfold-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    std::string said;
    EXPECT_EQ(WorkbookLock(locks.path()).Take(book, said), Result::Failed);
    EXPECT_EQ(said, "the lock folder " + folder + " is not the user's own folder; remove it, then press Start");
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(WorkbookLock(locks.path()).Take(book, said), Result::Failed);
    }
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), folder.c_str()), 0);
    EXPECT_EQ(WorkbookLock(locks.path()).Take(book, said), Result::Failed) << "a symlink is no folder of ours";
}
