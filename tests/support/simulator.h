#pragma once
// The simulated pulse generator, started for one test and ended with it.
#include <string>
#include <vector>

#include "process.h"
#include "tempdir.h"

class SimulatedPulser {
public:
    explicit SimulatedPulser(std::vector<std::string> faults = {}, bool portmapper = false, int portmapPort = 0)
    {
        std::vector<std::string> argv{SIMPULSEGEN_PATH, "--port-file", m_dir.file("ports"), "--log", log(),
                                      "--link-log", m_dir.file("links")};
        argv.insert(argv.end(), faults.begin(), faults.end());
        if (portmapper) {
            argv.push_back("--portmap-port");
            argv.push_back(std::to_string(portmapPort));
        }
        m_pid = proc::spawn(argv, {}, -1);
        if (proc::waitforfile(m_dir.file("ports"))) {
            std::istringstream ports(proc::slurp(m_dir.file("ports")));
            ports >> m_port >> m_portmapPort >> m_scpiPort;
        }
    }
    ~SimulatedPulser()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    SimulatedPulser(const SimulatedPulser&) = delete;
    SimulatedPulser& operator=(const SimulatedPulser&) = delete;

    bool ready() const { return m_port > 0; }
    int port() const { return m_port; }
    int portmapPort() const { return m_portmapPort; }
    int scpiPort() const { return m_scpiPort; } // with --scpi-port
    std::string linkLog() const { return m_dir.file("links"); }
    std::string log() const { return m_dir.file("log"); }
    // The writes received, one per entry, byte-exact.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> out;
        const std::string text = proc::slurp(log());
        for (size_t pos = 0; pos < text.size();) {
            const size_t space = text.find(' ', pos);
            const size_t len = std::stoul(text.substr(pos, space - pos));
            out.push_back(text.substr(space + 1, len));
            pos = space + 1 + len + 1;
        }
        return out;
    }
    // "create <id>" and "destroy <id>" lines, in the order the links came and went.
    std::string links() const { return proc::slurp(m_dir.file("links")); }
    std::vector<std::string> env() const { return {"VISA_VXI11_PORT=" + std::to_string(m_port), "PULSEWALK_ADDRESS=127.0.0.1"}; }

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_portmapPort = 0;
    int m_scpiPort = 0;
};
