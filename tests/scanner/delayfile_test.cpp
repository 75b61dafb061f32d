#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "delayfile.h"
#include "process.h"
#include "tempdir.h"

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

// Delay file 1 is claimed by one scan only, whole or not at all, with or
// without hard links, also under the longest name a folder takes; nothing of
// ours is left beside it.
TEST(DelayFile, ClaimedOnceWholeAndNothingLeftBeside)
{
    TempDir dir;
    for (const std::string& base : {std::string("run"), std::string(250 - 6, 'r')}) {
        const std::string path = dir.file(base + ".1.txt");
        std::string why;
        ASSERT_EQ(claimdelayfile(path, "1.00 ns\r\n", why), Claim::Claimed) << why;
        EXPECT_EQ(proc::slurp(path), "1.00 ns\r\n");
        EXPECT_EQ(claimdelayfile(path, "2.00 ns\r\n", why), Claim::Taken);
        EXPECT_EQ(why, std::strerror(EEXIST));
        EXPECT_EQ(proc::slurp(path), "1.00 ns\r\n") << "the first claim's file stays";
        ASSERT_TRUE(writedelayfile(dir.file(base + ".11.txt"), "3.00 ns\r\n", why)) << why;
        EXPECT_EQ(proc::slurp(dir.file(base + ".11.txt")), "3.00 ns\r\n");
    }
    long entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 4) << "no temporary file left";
}
