#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <regex>
#include <thread>
#include <vector>

#include "eventlog.h"
#include "process.h"
#include "tempdir.h"

// Lines go where the program installed them, stamped with its name and whole,
// from any thread; nowhere before that.
TEST(EventLog, LinesGoWhereTheyAreInstalled)
{
    TempDir dir;
    const std::string path = dir.file("gridmule.log");
    logevent("before any output");
    installlog("Gridmule", logfile(path));
    logeventf("row %d finished: delay %g ns, %s", 3, 0.25, "boundary");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                logeventf("thread %d line %d", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    installlog("Pulsewalk", logfile(path));
    logevent("step 0 delay 0.00 ns");
    installlog("Gridmule", {});
    logevent("after the output went");

    const std::string text = proc::slurp(path);
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (Gridmule (row 3 finished: delay 0\.25 ns, boundary|thread \d line \d+)|Pulsewalk step 0 delay 0\.00 ns)\n)");
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        const size_t end = text.find('\n', at) + 1;
        EXPECT_TRUE(std::regex_match(text.substr(at, end - at), line)) << text.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(lines, 402u);
    EXPECT_NE(text.find(" Pulsewalk step 0 delay 0.00 ns\n"), std::string::npos);
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_EQ(text.find("after"), std::string::npos);
    EXPECT_FALSE(logfile(""));
    EXPECT_FALSE(logfile("/proc/no-such-folder/gridmule.log"));
}

// Scripts read a number the same from either program, whatever locale the
// program runs in (Gridmule in the user's).
TEST(EventLog, NumbersKeepTheirPointInTheUsersLocale)
{
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE is missing: tests/support/make_locales.sh builds it, LOCPATH must name its folder";
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(",")) << "the locale is really in force";
    std::string line;
    installlog("Gridmule", [&line](const std::string& l) { line = l; });
    logeventf("row %d finished: delay %g ns, %.2f s", 3, 0.25, 1.5);
    installlog("Gridmule", {});
    std::setlocale(LC_ALL, "C");
    EXPECT_NE(line.find(" Gridmule row 3 finished: delay 0.25 ns, 1.50 s\n"), std::string::npos) << line;
}

// Under a file-size limit the log fills up: it keeps whole lines only, never
// half a line that the next line would be glued to.
TEST(EventLog, AFullLogKeepsWholeLinesOnly)
{
    TempDir dir;
    const std::string path = dir.file("full.log");
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        installlog("Pulsewalk", logfile(path));
        for (int i = 0; i < 100; ++i)
            logeventf("step %d delay %d.00 ns, a line of some length", i, i);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string text = proc::slurp(path);
    ASSERT_GT(text.size(), 500u) << "the log was written up to its limit";
    EXPECT_LE(text.size(), 1000u);
    EXPECT_EQ(text.back(), '\n') << text.substr(text.size() - 40);
}
