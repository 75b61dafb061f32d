#pragma once
// Child processes for tests: run a program with a deadline, or keep one running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace proc {

struct Result {
    int exitCode = -1; // -1 when killed at the deadline or by a signal
    std::string out;
    double seconds = 0;
};

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
                   const std::string& cwd = "")
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (outFd >= 0) {
            dup2(outFd, 1);
            close(outFd);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        for (const auto& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Runs a program to its end, killing it at the deadline. onStart, if given,
// is called with the pid once the program runs.
template <typename OnStart>
Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env, double deadline,
           OnStart onStart, const std::string& cwd = "")
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv, env, pipefd[1], cwd);
    close(pipefd[1]);
    onStart(pid);
    Result r;
    char buf[4096];
    for (;;) {
        const double left = deadline - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pollfd p{pipefd[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) == 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline Result run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}, double deadline = 20)
{
    return run(argv, env, deadline, [](pid_t) {});
}

// Waits, bounded, for a file that another process creates.
inline bool waitforfile(const std::string& path, double seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace proc
