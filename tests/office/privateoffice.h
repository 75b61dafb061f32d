#pragma once
// A headless LibreOffice of the test's own: private profile, private pipe,
// ended (with everything it started) when the test is done.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "officesettings.h"
#include "tempdir.h"

class PrivateOffice {
public:
    PrivateOffice() : m_pipe("tallyfold_test_" + std::to_string(::getpid()) + "_" + std::to_string(s_count++))
    {
        // As Gridmule's main: an office the test stops fails the calls into it.
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~PrivateOffice() { Stop(); }
    PrivateOffice(const PrivateOffice&) = delete;
    PrivateOffice& operator=(const PrivateOffice&) = delete;

    // Settings under which the code under test finds (or starts) this office.
    OfficeSettings Settings() const
    {
        OfficeSettings s = OfficeSettings::FromEnvironment();
        s.pipe = m_pipe;
        s.profile = m_profile.path();
        s.headless = true;
        return s;
    }

    // Starts the office ourselves, in a process group of its own.
    void Start()
    {
        const OfficeSettings s = Settings();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::closefrom(3);
            const std::string accept = "--accept=pipe,name=" + m_pipe + ";urp;";
            const std::string profile = "-env:UserInstallation=file://" + m_profile.path();
            ::execl(s.program.c_str(), s.program.c_str(), "--headless", "--norestore", "--nologo", "--nodefault",
                    accept.c_str(), profile.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
    }

    // Every process of this office (also one that the code under test started), by its profile path.
    int Signal(int sig) const
    {
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid())
                continue;
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
            if (cmdline.find(m_profile.path()) != std::string::npos && ::kill(std::stoi(name), sig) == 0)
                ++found;
        }
        return found;
    }

    void Stop()
    {
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        // A first start restarts the office process: end whatever appears until none is left.
        for (int i = 0; i < 50 && Signal(SIGKILL) > 0; ++i)
            ::usleep(100000);
    }

    const std::string& pipe() const { return m_pipe; }

private:
    static inline int s_count = 0;
    std::string m_pipe;
    TempDir m_profile;
    pid_t m_pid = -1;
};
