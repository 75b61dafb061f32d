#include "dialoghost.h"

#include <future>

#include "codetables.h"

void DialogLink::Cut()
{
    std::lock_guard lock(m_lock);
    m_owner = nullptr;
}

void DialogLink::Post(std::function<void(WorkerView&)> call)
{
    std::lock_guard lock(m_lock);
    if (m_owner)
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, view = m_view, call = std::move(call)] { if (owner) call(*view); },
            Qt::QueuedConnection);
}

bool DialogLink::ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                             const std::atomic<bool>& abandoned)
{
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> done = answered->get_future();
    {
        std::lock_guard lock(m_lock);
        if (!m_owner)
            return false;
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, view = m_view, caption, text, icon, answered] {
                if (owner)
                    view->ShowWorkerMessage(caption, text, icon, answered);
                else
                    answered->set_value(false);
            },
            Qt::QueuedConnection);
    }
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (abandoned)
            return false;
    return done.get();
}

WorkerJob::StartSettings DialogJob::TakeStartSettings()
{
    const JobSettings s = m_job->Read();
    return {s.m_strInputFile, s.m_strXlsFile, s.m_strSheetName, s.m_strSheetName2, s.m_strStartCell,
            s.m_bAutoStart == 0};
}

void DialogJob::FillEmptySheetNames(const std::string& sheetName, const std::string& sheetName2)
{
    m_job->Change([&](JobSettings& s) {
        if (s.m_strSheetName.empty())
            s.m_strSheetName = sheetName;
        if (s.m_strSheetName2.empty())
            s.m_strSheetName2 = sheetName2;
    });
}

void DialogReports::PostFileReading(uint32_t n)
{
    if (!m_abandoned)
        m_link->Post([n](WorkerView& d) { d.OnFileReading(n); });
}

void DialogReports::WaitingFor(uint32_t, const std::string& path)
{
    if (!m_abandoned)
        m_link->Post([path](WorkerView& d) { d.OnWaiting(path); });
}

void DialogReports::Summary(const std::string& text)
{
    if (!m_abandoned)
        m_link->Post([text](WorkerView& d) { d.OnSummary(text); });
}

void DialogReports::SheetsEmptied()
{
    if (!m_abandoned)
        m_link->Post([](WorkerView& d) { d.OnSheetsEmptied(); });
}

void DialogReports::BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished)
{
    if (m_abandoned)
        return;
    m_link->Post([=, counts = tables.codehist](WorkerView& d) {
        d.OnBlockWritten(row, delay, counts, finished);
    });
}

void DialogReports::BlockDropped(int32_t row)
{
    if (!m_abandoned)
        m_link->Post([row](WorkerView& d) { d.OnBlockDropped(row); });
}

void DialogReports::StatisticsWritten(const CodeTables& tables)
{
    if (m_abandoned)
        return;
    m_link->Post([shares = tables.codestat](WorkerView& d) { d.OnStatisticsWritten(shares); });
}

void DialogReports::ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon)
{
    if (!m_abandoned)
        m_link->ShowMessage(caption, text, icon, m_abandoned);
}

bool DialogReports::Ask(const std::string& caption, const std::string& text)
{
    return !m_abandoned && m_link->ShowMessage(caption, text, MsgIcon::Question, m_abandoned);
}
