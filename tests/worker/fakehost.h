#pragma once
// A dialog stand-in for the worker, job, reports and view in one: settings,
// the stop flag, and records of what the worker reported and showed. Reports
// run at once, on the worker's thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "convertthread.h"

class FakeHost : public WorkerJob, public WorkerReports, public WorkerView {
public:
    explicit FakeHost(sheet::SpreadsheetServer& server)
        : FakeHost([&server] { return std::shared_ptr<sheet::SpreadsheetServer>(&server, [](sheet::SpreadsheetServer*) {}); })
    {
    }
    explicit FakeHost(std::function<std::shared_ptr<sheet::SpreadsheetServer>()> create)
        : services{[this] { return !bridgeFails; }, std::move(create)}
    {
    }

    // What the worker runs on: the server given, and a bridge that fails when told.
    WorkerServices services;
    StartSettings settings;
    std::atomic<uint32_t> startLine{2};
    std::atomic<uint32_t> filesPerStep{10};
    std::atomic<bool> live{false}, stop{false}, abandoned{false}, bridgeFails{false};
    std::function<void(uint32_t)> onPost; // runs on the worker's thread as it announces a file
    std::function<void(const std::string&)> onMessage; // runs on the worker's thread as a box is shown
    std::function<void()> onAsk;                       // runs while a question waits, before it is answered
    std::atomic<bool> answerYes{true};    // the user's answer to a question

    struct Shown {
        std::string caption, text;
        MsgIcon icon;
    };
    std::vector<uint32_t> Posted()
    {
        std::lock_guard lock(m_lock);
        return m_posted;
    }
    std::vector<Shown> Messages()
    {
        std::lock_guard lock(m_lock);
        return m_shown;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (const auto& s : Messages())
            out.push_back(s.text);
        return out;
    }

    StartSettings TakeStartSettings() override { return settings; }
    void FillEmptySheetNames(const std::string& sheetName, const std::string& sheetName2) override
    {
        std::lock_guard lock(m_lock);
        if (settings.sheetName.empty())
            settings.sheetName = sheetName;
        if (settings.sheetName2.empty())
            settings.sheetName2 = sheetName2;
    }
    void Report(std::function<void(WorkerView&)> report) override { report(*this); }
    void OnWaiting(uint32_t n, const std::string&) override
    {
        std::lock_guard lock(m_lock);
        m_waiting = n;
    }
    const std::atomic<uint32_t>& StartLine() override { return startLine; }
    uint32_t FilesPerStep() override { return filesPerStep; }
    bool Live() override { return live; }
    bool StopRequested() override { return stop; }
    bool Abandoned() override { return abandoned; }
    void OnFileReading(uint32_t n) override
    {
        {
            std::lock_guard lock(m_lock);
            m_posted.push_back(n);
        }
        if (onPost)
            onPost(n);
    }
    void ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon) override
    {
        {
            std::lock_guard lock(m_lock);
            m_shown.push_back({caption, text, icon});
        }
        if (onMessage)
            onMessage(text);
    }
    bool Ask(const std::string& caption, const std::string& text) override
    {
        {
            std::lock_guard lock(m_lock);
            m_shown.push_back({caption, text, MsgIcon::Question});
        }
        if (onAsk)
            onAsk();
        return answerYes;
    }
    std::string AppTitle() override { return "Gridmule"; }
    void BlockWritten(int32_t row, double, const CodeTables&, bool finished) override
    {
        std::lock_guard lock(m_lock);
        if (!finished)
            m_shownRow = row;
    }
    void StatisticsWritten(const CodeTables&) override {}
    void BlockDropped(int32_t) override {}
    void SheetsEmptied() override {}
    void OnSummary(const std::string& text) override
    {
        std::lock_guard lock(m_lock);
        m_summary = text;
    }
    struct Kept {
        std::string what, path, note;
    };
    void OnKept(const std::string& what, const std::string& path, const std::string& note) override
    {
        std::lock_guard lock(m_lock);
        m_kept.push_back({what, path, note});
    }
    std::vector<Kept> KeptFiles()
    {
        std::lock_guard lock(m_lock);
        return m_kept;
    }
    std::string LastSummary()
    {
        std::lock_guard lock(m_lock);
        return m_summary;
    }
    // Waits, bounded, until the worker says where the rows are.
    bool WaitForSummary(double seconds = 20)
    {
        return WaitUntil([&] { return !m_summary.empty(); }, seconds);
    }

    // Waits, bounded, until the worker waits for data file n.
    bool WaitForWaiting(uint32_t n, double seconds = 20)
    {
        return WaitUntil([&] { return m_waiting >= n; }, seconds);
    }

    // Waits, bounded, until the worker has shown the unfinished block of row.
    bool WaitForUnfinishedRow(int32_t row, double seconds = 20)
    {
        return WaitUntil([&] { return m_shownRow >= row; }, seconds);
    }

    // Waits, bounded, until the worker has posted file n.
    bool WaitForPost(uint32_t n, double seconds = 20)
    {
        return WaitUntil([&] { return !m_posted.empty() && m_posted.back() >= n; }, seconds);
    }

private:
    // Until what the worker reported says done, looked at under the lock.
    template <typename Done>
    bool WaitUntil(Done done, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(m_lock);
                if (done())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::mutex m_lock;
    std::vector<uint32_t> m_posted;
    uint32_t m_waiting = 0;
    int32_t m_shownRow = 0;
    std::vector<Shown> m_shown;
    std::string m_summary;
    std::vector<Kept> m_kept;
};
