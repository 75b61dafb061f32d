#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tempdir.h"
#include "workbooklock.h"

using Result = WorkbookLock::Result;

// Every name of one workbook file meets the same guard, whatever the
// environment of the login that asks (ssh, cron and sudo beside a desktop
// differ in XDG_RUNTIME_DIR); another workbook is free.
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
            EXPECT_EQ(said.rfind("Gridmule, process " + std::to_string(::getpid()) + ", since ", 0), 0u) << said;
        }
    WorkbookLock hard;
    EXPECT_EQ(hard.Take(dir.file("hard.xls"), said), Result::Held) << "another name of the same file";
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

// A lock file planted under the guard's name (a symlink, someone else's
// file) is no guard of ours: the conversion does not go on unguarded, and the
// message says what the user can do.
TEST(WorkbookLock, ALockFilePlantedByAnotherIsRefusedWithARemedy)
{
    TempDir dir;
    const std::string book = dir.write("run.xls", "workbook");
    const std::string lock = dir.file(".~tallyfold.run.xls#");
    const std::string remedy = "put the workbook into a folder of your own, or make its folder writable for you";
    ASSERT_EQ(::symlink(dir.write("elsewhere", "").c_str(), lock.c_str()), 0);
    std::string said;
    EXPECT_EQ(WorkbookLock().Take(book, said), Result::Failed);
    EXPECT_NE(said.find(remedy), std::string::npos) << said;
    EXPECT_EQ(std::filesystem::file_size(dir.file("elsewhere")), 0u) << "a symlink is not followed";
    ::unlink(lock.c_str());
    if (::getuid() == 0) {
        dir.write(".~tallyfold.run.xls#", "");
        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
        EXPECT_EQ(WorkbookLock().Take(book, said), Result::Failed);
        EXPECT_EQ(said, lock + " belongs to nobody, not to you: " + remedy);
    }
}
