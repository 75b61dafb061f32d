#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "runfilereader.h"
#include "folderwatch.h"
#include "runfilenames.h"
#include "tempdir.h"

TEST(RunFileNames, NumberedFromTheWholeBasePath)
{
    EXPECT_EQ(datafilename("run", 10), "run.10.prn");
    EXPECT_EQ(delayfilename("run", 11), "run.11.txt");
    EXPECT_EQ(datafilename("run.dat", 1), "run.dat.1.prn");
    EXPECT_EQ(delayfilename("", 4294967295u), ".4294967295.txt");
}

TEST(RunFileNames, PathsJoinTheRunFolderAndName)
{
    struct Case {
        const char* input;
        const char* folder;
        const char* base;
        const char* path1;
    };
    const Case cases[] = {
        {"/data/scan/run", "/data/scan", "run", "/data/scan/run.1.prn"},
        {"/run", "/", "run", "/run.1.prn"},
        {"run", ".", "run", "run.1.prn"},
        {"a//run", "a/", "run", "a/run.1.prn"},
        {"rel/run.dat", "rel", "run.dat", "rel/run.dat.1.prn"},
        {"/data/", "/data", "", "/data/.1.prn"},
    };
    for (const auto& c : cases) {
        const RunPath p = splitrunpath(c.input);
        EXPECT_EQ(p.folder, c.folder) << c.input;
        EXPECT_EQ(p.base, c.base) << c.input;
        EXPECT_EQ(p.DataFile(1), c.path1) << c.input;
    }
}

// A user who picks one of the run's files means the run: the data file 12 of
// run base /d/run must not become the run base /d/run.12.prn.
TEST(RunFileNames, APickedRunFileGivesItsRunBase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/d/run.12.prn", "/d/run"},           {"/d/run.1.txt", "/d/run"},
        {"/d/run.dat.4294967295.prn", "/d/run.dat"}, {"run.7.prn", "run"},
        {"/d/.3.prn", "/d/"},                  {"/d/run", "/d/run"},
        {"/d/run.prn", "/d/run.prn"},          {"/d/run.0.prn", "/d/run.0.prn"},
        {"/d/run.012.prn", "/d/run.012.prn"},  {"/d/run.4294967296.prn", "/d/run.4294967296.prn"},
        {"/d/run.1x.prn", "/d/run.1x.prn"},    {"/d/run..prn", "/d/run..prn"},
        {"/d.5/x.prn", "/d.5/x.prn"},          {"/d/run.5.xls", "/d/run.5.xls"},
        {".prn", ".prn"},                      {"", ""},
    };
    for (const auto& [picked, base] : cases)
        EXPECT_EQ(runbaseof(picked), base) << picked;
}

// A wait for a run file wakes when a file appears, created or renamed into
// place, not at the next poll; where no notification can come, it sleeps as
// long as asked, as polling did.
TEST(FolderWatch, AFileAppearingWakesTheWaitAndWithoutNotificationsItPolls)
{
    using namespace std::chrono;
    TempDir dir;
    FolderWatch watch(dir.path());
    for (const bool rename : {false, true}) {
        std::thread writer([&] {
            std::this_thread::sleep_for(milliseconds(200));
            if (rename) {
                dir.write("tmp", "1.00 ns\r\n");
                std::filesystem::rename(dir.file("tmp"), dir.file("run.11.txt"));
            } else {
                dir.write("run.2.prn", "");
            }
        });
        const auto start = steady_clock::now();
        watch.Sleep(milliseconds(5000));
        const auto woke = duration_cast<milliseconds>(steady_clock::now() - start).count();
        writer.join();
        EXPECT_GE(woke, 150) << rename;
        EXPECT_LT(woke, 2000) << "woken by the file, not by the end of the sleep; renamed: " << rename;
    }
    FolderWatch nowhere(dir.file("no such folder"));
    const auto start = steady_clock::now();
    nowhere.Sleep(milliseconds(100));
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - start).count(), 100);
}

TEST(RunFileNames, ExistenceIsAStatusQuery)
{
    TempDir dir;
    EXPECT_FALSE(fileexists(dir.file("run.1.prn")));
    dir.write("run.1.prn", "");
    EXPECT_TRUE(fileexists(dir.file("run.1.prn")));
}

namespace {

std::vector<std::string> readall(const std::string& path)
{
    CRunFile file;
    EXPECT_TRUE(file.OpenForReading(path));
    std::vector<std::string> lines;
    std::string line;
    while (readline(file, line))
        lines.push_back(line);
    EXPECT_TRUE(line.empty()) << "end of file leaves an empty buffer";
    return lines;
}

using Lines = std::vector<std::string>;

} // namespace

TEST(ReadLine, LineEnds)
{
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rbc\rd", {"a", "bc", "d"}}, // a bare CR keeps the next byte
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\nlast", {"a", "last"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"x\r", {"x"}},
        {"", {}},
        {std::string("n\0ul\n\xff\xfe\n", 8), {std::string("n\0ul", 4), "\xff\xfe"}},
    };
    TempDir dir;
    for (const auto& c : cases)
        EXPECT_EQ(readall(dir.write("f", c.bytes)), c.lines) << testing::PrintToString(c.bytes);
}

TEST(ReadLine, LinesCrossingReadBlocks)
{
    // Line ends, a CR LF pair among them, fall on and around the 64 KiB block edges.
    TempDir dir;
    Lines expected;
    std::string bytes;
    for (size_t len : {65535u, 1u, 0u, 65534u, 131072u, 3u}) {
        expected.push_back(std::string(len, 'x'));
        bytes += expected.back() + "\r\n";
    }
    EXPECT_EQ(readall(dir.write("f", bytes)), expected);
}

TEST(ReadLine, HugeLineWithoutLineEnd)
{
    TempDir dir;
    const size_t size = 100u * 1024 * 1024;
    {
        std::ofstream out(dir.file("big"), std::ios::binary);
        const std::string chunk(1 << 20, '7');
        for (size_t i = 0; i < size / chunk.size(); ++i)
            out << chunk;
    }
    CRunFile file;
    ASSERT_TRUE(file.OpenForReading(dir.file("big")));
    std::string line;
    ASSERT_TRUE(readline(file, line));
    EXPECT_EQ(line.size(), size);
    EXPECT_EQ(line.find_first_not_of('7'), std::string::npos);
    EXPECT_FALSE(readline(file, line));
}

TEST(RunFile, OpenFailsForMissingFiles)
{
    TempDir dir;
    CRunFile file;
    EXPECT_FALSE(file.OpenForReading(dir.file("nothing")));
    EXPECT_FALSE(file.IsOpen());
}

TEST(RunFile, OnlyRegularFilesOpen)
{
    TempDir dir;
    ::mkdir(dir.file("run.1.prn").c_str(), 0700); // a folder named like a data file reads as nothing
    CRunFile file;
    EXPECT_FALSE(file.OpenForReading(dir.file("run.1.prn")));
    EXPECT_FALSE(file.OpenForReading("/dev/zero")) << "a device would never end";
}

// A FIFO named like a data file held the open, and Stop with it, until
// someone wrote to it.
TEST(RunFile, AFifoIsRefusedWithoutWaitingForAWriter)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("run.2.prn").c_str(), 0600), 0);
    auto opened = std::async(std::launch::async, [&] {
        CRunFile file;
        return file.OpenForReading(dir.file("run.2.prn"));
    });
    const bool answered = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) // free the open, so that the test can end
        ::close(::open(dir.file("run.2.prn").c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(opened.get());
}

TEST(RunFile, AFailedReadIsNoEndOfFile)
{
    // The first page of a process's memory is never mapped: reading it fails with EIO.
    CRunFile file;
    ASSERT_TRUE(file.OpenForReading("/proc/self/mem"));
    std::string line = "stale";
    EXPECT_FALSE(readline(file, line));
    EXPECT_TRUE(file.Failed());
    EXPECT_FALSE(readline(file, line)) << "nothing after the failure";

    TempDir dir;
    ASSERT_TRUE(file.OpenForReading(dir.write("run.1.prn", "a\n")));
    EXPECT_FALSE(file.Failed()) << "a new file starts clean";
    double delay = -1;
    EXPECT_FALSE(readdelayfile(file, "/proc/self/mem", line, delay));
    EXPECT_EQ(delay, -1);
}

TEST(RunFile, OpenFailsWhileAWriterHoldsTheFile)
{
    TempDir dir;
    const std::string path = dir.write("run.1.prn", "1 2 0000 \n");
    {
        // Leases need a file system that grants them; elsewhere the open cannot tell.
        const int probe = ::open(path.c_str(), O_RDONLY);
        const bool leases = fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
        ::close(probe);
        if (!leases)
            GTEST_SKIP() << "this file system grants no leases";
    }
    // A child process holds the file open for writing until we close the pipe.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(release[1]);
        const int w = ::open(path.c_str(), O_WRONLY | O_APPEND);
        char c = w >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    CRunFile file;
    EXPECT_FALSE(file.OpenForReading(path));
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    EXPECT_TRUE(file.OpenForReading(path)) << "the writer has gone";
}

TEST(DelayFile, FirstLineReadAsAtofDoes)
{
    struct Case {
        std::string bytes;
        double delay;
    };
    const Case cases[] = {
        {"12.30 ns\r\n", 12.3},
        {"-3.00 ns\r\n", -3.0},
        {"ns\r\n", 0.0},
        {"", 0.0},
        {"\r\n4.00 ns\r\n", 0.0},
    };
    TempDir dir;
    CRunFile file;
    std::string line;
    for (const auto& c : cases) {
        double delay = -1;
        ASSERT_TRUE(readdelayfile(file, dir.write("run.11.txt", c.bytes), line, delay));
        EXPECT_DOUBLE_EQ(delay, c.delay) << testing::PrintToString(c.bytes);
        EXPECT_FALSE(file.IsOpen());
    }
    double delay = -1;
    EXPECT_FALSE(readdelayfile(file, dir.file("run.21.txt"), line, delay));
    EXPECT_EQ(delay, -1);
    // No delay a block can have: they would reach the sheets as NaN and
    // infinities, and -inf the statistics.
    for (const char* bytes : {"inf ns\r\n", "-inf ns\r\n", "nan ns\r\n", "1e999 ns\r\n", "-INFINITY\r\n"}) {
        EXPECT_FALSE(readdelayfile(file, dir.write("run.31.txt", bytes), line, delay)) << bytes;
        EXPECT_EQ(delay, -1) << bytes;
    }
}

// A delay file of 1 GiB without a line end took the whole GiB into memory.
TEST(DelayFile, OnlyABoundedPrefixIsRead)
{
    TempDir dir;
    const std::string path = dir.write("run.11.txt", "7.50");
    ASSERT_EQ(::truncate(path.c_str(), 1l << 30), 0); // sparse: the number, then zero bytes
    CRunFile file;
    std::string line;
    double delay = -1;
    ASSERT_TRUE(readdelayfile(file, path, line, delay));
    EXPECT_DOUBLE_EQ(delay, 7.5);
    EXPECT_LE(line.size(), 256u);
}
