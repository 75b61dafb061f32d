#include "dialoghost.h"

#include <future>

#include "gridmuledlg.h"

void DialogLink::Cut()
{
    std::lock_guard lock(m_lock);
    m_dialog = nullptr;
}

void DialogLink::PostFileReading(uint32_t n)
{
    std::lock_guard lock(m_lock);
    if (m_dialog)
        QMetaObject::invokeMethod(m_dialog, [d = m_dialog, n] { if (d) d->OnFileReading(n); }, Qt::QueuedConnection);
}

void DialogLink::ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                             const std::atomic<bool>& abandoned)
{
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    {
        std::lock_guard lock(m_lock);
        if (!m_dialog)
            return;
        QMetaObject::invokeMethod(
            m_dialog, [d = m_dialog, caption, text, icon, answered] {
                if (d)
                    d->ShowWorkerMessage(caption, text, icon, answered);
                else
                    answered->set_value();
            },
            Qt::QueuedConnection);
    }
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (abandoned)
            return;
}

WorkerHost::StartSettings DialogHost::TakeStartSettings()
{
    std::lock_guard lock(m_job->lock);
    const JobSettings& s = m_job->settings;
    return {s.m_strInputFile, s.m_strXlsFile, s.m_strSheetName, s.m_strSheetName2, s.m_strStartCell};
}

void DialogHost::DefaultSheetNames(StartSettings& start)
{
    std::lock_guard lock(m_job->lock);
    JobSettings& s = m_job->settings;
    if (s.m_strSheetName.empty())
        s.m_strSheetName = "Foglio1";
    if (s.m_strSheetName2.empty())
        s.m_strSheetName2 = "Foglio2";
    if (start.sheetName.empty())
        start.sheetName = "Foglio1";
    if (start.sheetName2.empty())
        start.sheetName2 = "Foglio2";
}

void DialogHost::PostFileReading(uint32_t n)
{
    if (!m_abandoned)
        m_link->PostFileReading(n);
}

void DialogHost::ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon)
{
    if (!m_abandoned)
        m_link->ShowMessage(caption, text, icon, m_abandoned);
}
