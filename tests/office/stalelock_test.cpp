// When an office's lock file may be removed: only when it is proved stale.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "stalelock.h"
#include "tempdir.h"

using office::LockOwner;
using office::MachineView;

// ParseLock cuts a record at its bare commas and ends it at the bare ";"; a backslash makes the
// character after it part of the field. The order is office user name, system user name, host,
// time, profile.
TEST(StaleLock, LockFieldsWithTheirEscapes)
{
    struct Case {
        const char* text;
        const char* user;
        const char* profile;
    };
    const Case cases[] = {
        {"Maria Rossi,mrossi,labpc7,17.12.2026 09:15,file:///home/mrossi/.config/libreoffice/4;", "Maria Rossi",
         "file:///home/mrossi/.config/libreoffice/4"},
        {"Smith\\, Alice,alice,labpc7,17.12.2026 09:15,file:///p;", "Smith, Alice", "file:///p"},
        {"A\\;B\\\\C,abc,labpc7,t,file:///x\\,y;", "A;B\\C", "file:///x,y"},
        {",mrossi,labpc7,t,file:///p;", "mrossi", "file:///p"}, // no office user name: the system's
    };
    for (const auto& c : cases) {
        const auto owner = office::ParseLock(c.text);
        ASSERT_TRUE(owner) << c.text;
        EXPECT_EQ(owner->user, c.user) << c.text;
        EXPECT_EQ(owner->host, "labpc7") << c.text;
        EXPECT_EQ(owner->profile, c.profile) << c.text;
    }
    EXPECT_FALSE(office::ParseLock("not a lock"));
    EXPECT_FALSE(office::ParseLock(""));
}

TEST(StaleLock, ProfilesAreComparedAsCanonicalPaths)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("my profile/user"));
    std::filesystem::create_directory_symlink(dir.file("my profile"), dir.file("link"));
    const std::string canonical = std::filesystem::canonical(dir.file("my profile")).string();
    // URL forms have their %20 decoded, while a plain path holds a real space. The last spelling
    // goes through the link into user and out again, back to the folder the link points to.
    const std::string spellings[] = {
        "file://" + dir.path() + "/my%20profile",      "file://" + dir.path() + "//my%20profile/",
        "file://localhost" + dir.path() + "/my%20profile", "file://" + dir.path() + "/link",
        dir.path() + "/./my profile",                 dir.path() + "/link/user/..",
    };
    for (const auto& s : spellings)
        EXPECT_EQ(office::ProfilePath(s), canonical) << s;
    // The empty string is the answer for a relative path and for a URL that is not a file URL: no
    // profile to compare.
    EXPECT_EQ(office::ProfilePath("relative/profile"), "");
    EXPECT_EQ(office::ProfilePath("vnd.sun.star.pathname:~/p"), "");
}

TEST(StaleLock, OnlyAProvedStaleLockIsStale)
{
    TempDir dir;
    const std::string profile = office::ProfilePath(dir.path());
    const LockOwner owner{"Maria", "labpc7", "09:15", "file://" + dir.path(), {}};
    // This view lists an office on some other profile, so the check below also shows that a
    // running office alone does not hold the lock.
    const MachineView clear{"labpc7", true, false, {"/other/profile"}, false};
    EXPECT_TRUE(office::ProvedStale(owner, clear));

    struct Case {
        const char* what;
        MachineView machine;
    };
    const Case held[] = {
        {"another host", {"labpc8", true, false, {}, false}},
        {"another PID namespace or hidepid", {"labpc7", false, false, {}, false}},
        {"a shared folder: another machine of the same name", {"labpc7", true, true, {}, false}},
        {"an office whose profile cannot be told", {"labpc7", true, false, {}, true}},
        {"an office here uses the profile", {"labpc7", true, false, {"/other/profile", profile}, false}},
    };
    for (const auto& c : held)
        EXPECT_FALSE(office::ProvedStale(owner, c.machine)) << c.what;
    EXPECT_FALSE(office::ProvedStale({"Maria", "labpc7", "09:15", "not a path", {}}, clear)) << "an unreadable profile";
}

namespace {

// A process that looks like an office to /proc: argv[0] "soffice.bin".
struct FakeOffice {
    // The child becomes /bin/sh under another argv[0]. What follows the -c script turns into the
    // shell's $0, $1 and so on, which the script ignores, so args appear in the command line
    // without changing what runs.
    FakeOffice(const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        pid = ::fork();
        if (pid == 0) {
            // The ":" leaves the shell something to do after sleep; with sleep as its last command
            // a shell may replace itself by it, and the command line with the profile would be
            // gone.
            std::vector<char*> argv{const_cast<char*>("soffice.bin"), const_cast<char*>("-c"),
                                    const_cast<char*>("sleep 30; :")};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // This is the child's whole environment, so a HOME or UserInstallation of the test run
            // itself cannot decide a case.
            std::vector<char*> envp;
            for (const auto& e : env)
                envp.push_back(const_cast<char*>(e.c_str()));
            envp.push_back(nullptr);
            ::execve("/bin/sh", argv.data(), envp.data());
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // until its exec is done
    }
    // The wait returns once the process has ended and is reaped, so the next case and the final
    // stale check find no trace of this office in /proc.
    ~FakeOffice()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid;
};

std::string Host()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

} // namespace

// The cases that removed a live office's lock: the profile written with a
// double slash, reached through a symlink, set through the environment.
TEST(StaleLock, ALiveOfficesLockStaysHoweverItsProfileIsWritten)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("p"));
    std::filesystem::create_directory_symlink(dir.file("p"), dir.file("link"));
    const std::string workbook = dir.file("run.xls");
    const std::string lock = dir.file(".~lock.run.xls#");
    // The lock names this very host, so that the profile decides whether it is held. Each case
    // writes it anew because HeldLock removes a lock it finds stale.
    auto writelock = [&](const std::string& profileUrl) {
        dir.write(".~lock.run.xls#", "Maria,maria," + Host() + ",17.12.2026 09:15," + profileUrl + ";");
    };
    struct Case {
        const char* what;
        std::vector<std::string> args, env;
        std::string lockProfile;
    };
    const Case cases[] = {
        {"double slash", {"-env:UserInstallation=file://" + dir.path() + "//p"}, {}, "file://" + dir.path() + "/p"},
        {"symlink", {"-env:UserInstallation=file://" + dir.path() + "/link"}, {}, "file://" + dir.path() + "/p"},
        {"environment", {}, {"UserInstallation=file://" + dir.path() + "/p"}, "file://" + dir.path() + "/p"},
        {"default profile", {}, {"HOME=" + dir.path() + "/home"}, "file://" + dir.path() + "/home/.config/libreoffice/4"},
    };
    for (const auto& c : cases) {
        FakeOffice running(c.args, c.env);
        writelock(c.lockProfile);
        // The second argument is the pid of the office we are attached to; -1 stands for none, so
        // the fake office counts as another one.
        const auto owner = office::HeldLock(workbook, -1);
        ASSERT_TRUE(owner) << c.what;
        EXPECT_EQ(owner->user, "Maria") << c.what;
        EXPECT_TRUE(std::filesystem::exists(lock)) << c.what;
        // The same office as the one we are attached to holds nothing against us.
        EXPECT_FALSE(office::HeldLock(workbook, running.pid)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(lock)) << c.what;
    }
    writelock("file://" + dir.path() + "/p");
    EXPECT_FALSE(office::HeldLock(workbook, -1)) << "no office uses the profile: stale";
    EXPECT_FALSE(std::filesystem::exists(lock));
}

// What lies at the lock's name is read safely: only a regular file, only its
// first 64 KiB, without waiting on a FIFO; whatever holds no whole record
// counts as held and stays where it is (a record without its ";" is still
// being written).
TEST(StaleLock, WhatIsNoWholeLockRecordCountsAsHeldAndStays)
{
    TempDir dir;
    const std::string workbook = dir.file("run.xls"), lock = dir.file(".~lock.run.xls#");
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* said;
    };
    // The unfinished record names this host and an unused profile: with its ";" it would be stale
    // and removed. The link's target is a whole record, so following the link would show as a
    // different description.
    const Case cases[] = {
        {"a record being written", [&] { dir.write(".~lock.run.xls#", "Maria,maria," + Host() + ",17.12.2026 09:15,file:///nowhere"); },
         "no whole lock record"},
        {"an empty file", [&] { dir.write(".~lock.run.xls#", ""); }, "no whole lock record"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "something that is not a file"},
        {"a folder", [&] { std::filesystem::create_directory(lock); }, "something that is not a file"},
        {"a symbolic link", [&] { std::filesystem::create_symlink(dir.write("elsewhere", "a,b,c,d,e;"), lock); },
         "a symbolic link"},
        {"1 GiB without a record", [&] {
             // truncate needs an existing file, which it then stretches to 1 << 30 = 1073741824
             // bytes that read as zeros.
             dir.write(".~lock.run.xls#", "");
             ASSERT_EQ(::truncate(lock.c_str(), 1l << 30), 0);
         }, "no whole lock record"},
    };
    for (const auto& c : cases) {
        c.make();
        const auto start = std::chrono::steady_clock::now();
        const auto owner = office::HeldLock(workbook, -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        ASSERT_TRUE(owner) << c.what;
        EXPECT_EQ(owner->Describe().rfind(c.said, 0), 0u) << c.what << ": " << owner->Describe();
        EXPECT_NE(owner->Describe().find(lock), std::string::npos) << c.what;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lock))) << c.what;
        // The name must be free for the next case, since mkfifo fails on an existing one. For the
        // link, the link goes and its target stays.
        std::filesystem::remove_all(lock);
    }
}
