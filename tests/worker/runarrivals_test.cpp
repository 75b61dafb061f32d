#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "runarrivals.h"
#include "tempdir.h"

namespace {

struct Arrivals {
    explicit Arrivals(bool notified) : watch(notified ? dir.path() : elsewhere.path(), true) {}

    std::vector<uint32_t> Take(uint32_t next)
    {
        std::vector<uint32_t> came;
        arrivals->Take(next, [&](uint32_t n) { came.push_back(n); });
        return came;
    }
    void Start() { arrivals = std::make_unique<RunArrivals>(splitrunpath(dir.file("run")), watch); }

    TempDir dir, elsewhere;
    FolderWatch watch; // on another folder where no notification is to come
    std::unique_ptr<RunArrivals> arrivals;
};

} // namespace

// Delay files there at the start, notified, or found by a listing where no
// notification comes: each is told once, in the order of the numbers, and
// only this run's delay files are.
TEST(RunArrivals, EachDelayFileIsToldOnceWhereverItWasFound)
{
    for (const bool notified : {true, false}) {
        Arrivals a(notified);
        for (const char* name : {"run.7.txt", "run.1.txt", "run.4.txt", "run.2.prn", "run.04.txt", "other.5.txt",
                                 "run.x.txt", "run.99999999999.txt", "run..txt"})
            a.dir.write(name, "1.00 ns\r\n");
        a.Start();
        EXPECT_EQ(a.Take(2), (std::vector<uint32_t>{1, 4, 7})) << notified;
        EXPECT_TRUE(a.Take(2).empty()) << notified;
        a.dir.write("run.13.txt", "2.00 ns\r\n");
        a.dir.write("run.10.txt", "2.00 ns\r\n");
        std::vector<uint32_t> came;
        for (int i = 0; i < 30 && came.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            came = a.Take(8);
        }
        EXPECT_EQ(came, (std::vector<uint32_t>{10, 13})) << "notified: " << notified;
    }
}

// The next boundary's delay file found directly before anything named it:
// the earlier ones that nothing named yet are told with it, first.
TEST(RunArrivals, TheNextDelayFileFoundDirectlyBringsTheEarlierOnesFirst)
{
    Arrivals a(false);
    a.Start();
    EXPECT_TRUE(a.Take(2).empty());
    a.dir.write("run.4.txt", "1.00 ns\r\n");
    a.dir.write("run.7.txt", "2.00 ns\r\n");
    EXPECT_EQ(a.Take(7), (std::vector<uint32_t>{4, 7})) << "within 100 ms of the last look at the folder";
}

// A delay file still held open by its writer has not come: it is told once
// the writer has closed it.
TEST(RunArrivals, ADelayFileBeingWrittenComesWhenItIsWhole)
{
    for (const bool notified : {true, false}) {
        Arrivals a(notified);
        a.Start();
        const int writer = ::open(a.dir.file("run.4.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(writer, 0);
        EXPECT_TRUE(a.Take(4).empty()) << notified;
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        EXPECT_TRUE(a.Take(2).empty()) << notified;
        ASSERT_EQ(::write(writer, "1.00 ns\r\n", 9), 9);
        ::close(writer);
        EXPECT_EQ(a.Take(2), std::vector<uint32_t>{4}) << notified;
    }
}
