#include <gtest/gtest.h>

#include "frames.h"
#include "readahead.h"
#include "tempdir.h"

// Files decoded ahead: no more than allowed wait, files passed over leave
// and make room, and a file that cannot be read says so.
TEST(ReadAhead, BoundedInOrderAndTellsAFileItCannotRead)
{
    TempDir dir;
    for (unsigned n = 1; n <= 4; ++n)
        dir.write("run." + std::to_string(n) + ".prn",
                  "header\n" + frames::records(frames::frame(42), frames::frame(1)) +
                      (n == 3 ? frames::records(frames::frame(42), {}) : ""));
    ReadAhead ahead(2, 3);
    EXPECT_TRUE(ahead.Offer(1, dir.file("run.1.prn"), 2));
    EXPECT_TRUE(ahead.Offer(2, dir.file("run.2.prn"), 2));
    EXPECT_TRUE(ahead.Offer(3, dir.file("run.3.prn"), 2));
    EXPECT_FALSE(ahead.Offer(4, dir.file("run.4.prn"), 2)) << "three wait already";

    const auto third = ahead.Take(3); // 1 and 2 were passed over
    ASSERT_TRUE(third);
    EXPECT_EQ(third->result, DataFileResult::Read);
    EXPECT_EQ(third->counts[0][6], 2u) << "code 42 is bin 6, twice in file 3";
    EXPECT_EQ(third->counts[1][47], 1u);
    EXPECT_EQ(third->startLine, 2u);
    EXPECT_FALSE(ahead.Take(2)) << "gone with the files passed over";

    EXPECT_TRUE(ahead.Offer(4, dir.file("run.4.prn"), 2));
    EXPECT_TRUE(ahead.Offer(5, dir.file("run.5.prn"), 2)); // never written
    EXPECT_EQ(ahead.Take(5)->result, DataFileResult::ReadError);
    EXPECT_FALSE(ahead.Take(6)) << "never offered";
}
