#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "delaytext.h"
#include "fatmount.h"
#include "process.h"
#include "tempdir.h"
#include "wholefile.h"

#if defined(NO_HARD_LINKS) || defined(NO_LINKS_NOR_NOREPLACE)
// As FAT, exFAT and many SMB shares answer: this whole test program has no
// hard links.
extern "C" int link(const char*, const char*)
{
    errno = EPERM;
    return -1;
}
#endif
#ifdef NO_LINKS_NOR_NOREPLACE
// As FAT through FUSE answers: no rename that refuses to replace either.
extern "C" int renameat2(int, const char*, int, const char*, unsigned int)
{
    errno = EINVAL;
    return -1;
}
#endif

// A name is claimed by one writer only, whole or not at all, with or without
// hard links, also under the longest name a folder takes; nothing of ours is
// left beside it.
TEST(WholeFile, ClaimedOnceWholeAndNothingLeftBeside)
{
    TempDir dir;
    for (const std::string& base : {std::string("run"), std::string(250 - 6, 'r')}) {
        const std::string path = dir.file(base + ".1.txt");
        std::string why;
        ASSERT_EQ(wholefile::Claim(path, "1.00 ns\r\n", why), wholefile::Outcome::Written) << why;
        EXPECT_EQ(proc::slurp(path), "1.00 ns\r\n");
        EXPECT_EQ(wholefile::Claim(path, "2.00 ns\r\n", why), wholefile::Outcome::Taken);
        EXPECT_EQ(why, std::strerror(EEXIST));
        EXPECT_EQ(proc::slurp(path), "1.00 ns\r\n") << "the first claim's file stays";
        ASSERT_TRUE(wholefile::Write(dir.file(base + ".11.txt"), "3.00 ns\r\n", why)) << why;
        EXPECT_EQ(proc::slurp(dir.file(base + ".11.txt")), "3.00 ns\r\n");
        ASSERT_TRUE(wholefile::Write(dir.file(base + ".11.txt"), "4.00 ns\r\n", why)) << why;
        EXPECT_EQ(proc::slurp(dir.file(base + ".11.txt")), "4.00 ns\r\n") << "a write replaces";
    }
    EXPECT_EQ(entriesin(dir.path()), 4) << "no temporary file or folder left";
}

// Links planted under the name a file is written to (by another user of a
// shared folder, or by the user's own mistake) are replaced, never followed:
// their targets stay as they were. A claim leaves them altogether.
TEST(WholeFile, LinksPlantedAtTheNameAreNeverWrittenThrough)
{
    TempDir dir;
    const std::string precious = dir.write("precious.txt", "the user's notes");
    // Planted by another user of a shared (sticky) folder where the test can
    // be one, by the same user otherwise.
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const auto plant = [](const std::string& target, const std::string& path) {
        if (::geteuid() != 0)
            return ::symlink(target.c_str(), path.c_str()) == 0;
        const pid_t other = ::fork();
        if (other == 0)
            _exit(::setgid(1) == 0 && ::setuid(1) == 0 && ::symlink(target.c_str(), path.c_str()) == 0 ? 0 : 1);
        int status = 0;
        return ::waitpid(other, &status, 0) == other && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    for (const char* name : {"copy.fods", "dangling.csv"}) {
        const std::string path = dir.file(name);
        const std::string target = std::string(name) == "copy.fods" ? precious : dir.file("nowhere");
        ASSERT_TRUE(plant(target, path)) << name;
        std::string why;
        EXPECT_EQ(wholefile::Claim(path, "claimed", why), wholefile::Outcome::Taken) << name;
        ASSERT_TRUE(wholefile::Write(path, "written whole", why)) << why;
        struct stat st{};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name << ": the link was replaced by a file of ours";
        EXPECT_EQ(proc::slurp(path), "written whole");
    }
    EXPECT_EQ(proc::slurp(precious), "the user's notes");
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
}

// A file that cannot be written says why, and leaves nothing: not a part of
// it, not the name it was to have, not what the name held before.
TEST(WholeFile, AFailedWriteLeavesTheEarlierFileWhole)
{
    TempDir dir;
    const std::string path = dir.file("characterisation.csv");
    std::string why;
    ASSERT_TRUE(wholefile::Write(path, "the earlier export", why)) << why;
    EXPECT_FALSE(wholefile::Write(dir.file("no-such-folder/x.csv"), "x", why));
    EXPECT_EQ(why, std::strerror(ENOENT));
    if (::geteuid() != 0) { // root writes into a folder without write permission
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(wholefile::Write(path, "the new export", why));
        EXPECT_EQ(why, std::strerror(EACCES));
        ::chmod(dir.path().c_str(), 0755);
    }
    EXPECT_EQ(proc::slurp(path), "the earlier export");
    EXPECT_EQ(entriesin(dir.path()), 1);
}

// What another program left in a private folder (an office killed while it
// wrote there) goes with the folder.
TEST(WholeFile, APrivateFolderIsOurOwnAndLeavesNothing)
{
    TempDir dir;
    std::string inside;
    {
        const PrivateFolder folder(dir.file("book.ods"));
        ASSERT_TRUE(folder.Made()) << folder.Why();
        inside = folder.File("x");
        struct stat st{};
        ASSERT_EQ(::stat(inside.substr(0, inside.rfind('/')).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "no one else may look in or write there";
        for (const char* left : {".~lock.copy.ods#", "lu12345.tmp", "copy.ods"})
            dir.write(folder.File(left).substr(dir.path().size() + 1), "left behind");
        std::string why;
        ASSERT_TRUE(wholefile::Place(folder.File("copy.ods"), dir.file("book.copy.ods"), why)) << why;
    }
    EXPECT_EQ(proc::slurp(dir.file("book.copy.ods")), "left behind");
    EXPECT_EQ(entriesin(dir.path()), 1) << "the folder and what was left in it are gone";
    EXPECT_FALSE(PrivateFolder(dir.file("none/book.ods")).Made());
}

#if !defined(NO_HARD_LINKS) && !defined(NO_LINKS_NOR_NOREPLACE)
// A delay file's text is written and read with a point in every locale, and
// read as the number at the start of its first line.
TEST(DelayText, WrittenAndReadWithAPoint)
{
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is made for the tests";
    EXPECT_EQ(delaytext(12.5), "12.50 ns\r\n");
    EXPECT_EQ(delaytext(-0.004), "-0.00 ns\r\n");
    EXPECT_EQ(delaytext(0.125), "0.12 ns\r\n") << "as printf rounds a tie";
    struct Case {
        const char* line;
        std::optional<double> delay;
    };
    const Case cases[] = {{"12.50 ns", 12.5}, {" +3.25ns", 3.25}, {"1e3", 1000.0}, {"2,5 ns", 2.0},
                          {"ns", 0.0},        {"inf ns", std::nullopt}, {"nan", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parsedelaytext(c.line), c.delay) << c.line;
    std::setlocale(LC_ALL, "C");
}
#endif

#if !defined(NO_HARD_LINKS) && !defined(NO_LINKS_NOR_NOREPLACE)
// On a real FAT mounted through FUSE (no hard links, every file root's), a
// name is claimed once and written whole, and nothing is left beside it.
TEST(WholeFile, OnARealFatFileSystem)
{
    const FatMount fat;
    if (!fat.mounted())
        GTEST_SKIP() << fat.why();
    std::string why;
    const std::string path = fat.file("run.1.txt");
    ASSERT_EQ(wholefile::Claim(path, "1.00 ns\r\n", why), wholefile::Outcome::Written) << why;
    EXPECT_EQ(wholefile::Claim(path, "2.00 ns\r\n", why), wholefile::Outcome::Taken);
    EXPECT_EQ(proc::slurp(path), "1.00 ns\r\n");
    ASSERT_TRUE(wholefile::Write(fat.file("run.2.txt"), "2.00 ns\r\n", why)) << why;
    ASSERT_TRUE(wholefile::Write(fat.file("run.2.txt"), "3.00 ns\r\n", why)) << why;
    EXPECT_EQ(proc::slurp(fat.file("run.2.txt")), "3.00 ns\r\n");
    EXPECT_EQ(entriesin(fat.path()), 2);
}
#endif
