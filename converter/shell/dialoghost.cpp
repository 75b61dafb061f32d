#include "dialoghost.h"

#include <future>

namespace {

// Held by a worker while it posts a call, and taken by the call first thing
// on the dialog's thread: what the worker made for the call (the call object
// itself, and what it carries) is seen made, also by ThreadSanitizer, which
// cannot see into Qt's event queue. One for every link, so that taking it
// reads nothing the worker made.
std::mutex g_handOver;

} // namespace

void DialogLink::TakeOver() { std::lock_guard lock(g_handOver); }

void DialogLink::Cut()
{
    std::lock_guard lock(m_lock);
    m_owner = nullptr;
}

void DialogLink::Post(std::function<void(WorkerView&)> call)
{
    std::lock_guard lock(m_lock);
    if (!m_owner)
        return;
    std::lock_guard handing(g_handOver);
    QMetaObject::invokeMethod(
        m_owner,
        [owner = m_owner, view = m_view, call = std::move(call)] {
            TakeOver();
            if (owner)
                call(*view);
        },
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
        std::lock_guard handing(g_handOver);
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, view = m_view, caption, text, icon, answered] {
                TakeOver();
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
    return {s.m_strInputFile, s.m_strXlsFile,   s.m_strSheetName,   s.m_strSheetName2,
            s.m_strStartCell, s.m_bAutoStart == 0, s.m_arrContinues};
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

void DialogReports::Report(std::function<void(WorkerView&)> report)
{
    if (!m_abandoned)
        m_link->Post(std::move(report));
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
