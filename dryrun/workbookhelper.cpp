// The dry run's hands on the office: makes the workbook, waits for rows, stores
// a copy and sums up the histograms. Gridmule itself never saves.
//
//   workbookhelper create PIPE PATH SHEET...
//   workbookhelper wait-row PIPE PATH SHEET ROW SECONDS
//   workbookhelper save-copy PIPE PATH COPY
//   workbookhelper summary PIPE PATH SHEET...
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "officeprobe.h"

namespace {

bool isnumber(const std::string& cell) { return !cell.empty() && cell[0] != '\''; }

int summary(OfficeProbe& office, const std::string& path, const std::vector<std::string>& sheets)
{
    for (size_t channel = 0; channel < sheets.size(); ++channel) {
        int rows = 0;
        long long total = 0;
        std::set<int> bins;
        for (int row = 1; isnumber(office.Cell(path, sheets[channel], row, 1)); ++row) {
            ++rows;
            for (int column = 2;; column += 3) {
                const std::string bin = office.Cell(path, sheets[channel], row, column);
                if (!isnumber(bin))
                    break;
                bins.insert(std::atoi(bin.c_str()));
                total += std::atoll(office.Cell(path, sheets[channel], row, column + 1).c_str());
            }
        }
        std::printf("channel %zu (sheet %s): %d rows, %zu bins in use, %lld codes\n", channel, sheets[channel].c_str(),
                    rows, bins.size(), total);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN); // an office that goes fails its calls instead of ending us
    if (argc < 4) {
        std::fputs("use: workbookhelper create|wait-row|save-copy|summary PIPE PATH ...\n", stderr);
        return 2;
    }
    const std::string command = argv[1], pipe = argv[2], path = argv[3];
    const std::vector<std::string> rest(argv + 4, argv + argc);
    OfficeProbe office(pipe, 60);
    if (!office.connected()) {
        std::fprintf(stderr, "workbookhelper: no office on pipe %s\n", pipe.c_str());
        return 1;
    }
    try {
        if (command == "create" && !rest.empty()) {
            office.CreateWorkbook(path, rest);
            return 0;
        }
        if (command == "wait-row" && rest.size() == 3) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(rest[2].c_str()));
            while (std::chrono::steady_clock::now() < end) {
                if (office.IsOpen(path) && isnumber(office.Cell(path, rest[0], std::atoi(rest[1].c_str()), 1)))
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            std::fprintf(stderr, "workbookhelper: row %s of %s did not come\n", rest[1].c_str(), rest[0].c_str());
            return 1;
        }
        if (command == "save-copy" && rest.size() == 1) {
            office.SaveCopy(path, rest[0]);
            return 0;
        }
        if (command == "summary" && !rest.empty())
            return summary(office, path, rest);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "workbookhelper: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "workbookhelper: the office refused the %s\n", command.c_str());
        return 1;
    }
    std::fputs("workbookhelper: bad arguments\n", stderr);
    return 2;
}
