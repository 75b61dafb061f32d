#pragma once
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>

#include "sharedjob.h"
#include "convertthread.h"

#include "workerview.h"

class QObject;

// The worker's way back to the dialog. The dialog cuts it when it goes, so a
// worker that outlives it posts and shows nothing.
class DialogLink {
public:
    // owner: the view as a QObject, whose thread runs the calls and whose end cuts the link.
    DialogLink(QObject* owner, DialogView* view) : m_owner(owner), m_view(view) {}
    void Cut();
    // Runs call on the dialog's thread, later, if the dialog is still there.
    void Post(std::function<void(WorkerView&)> call);
    // Returns once the box was dismissed or destroyed, or abandoned is set:
    // true when it was answered Yes or OK.
    bool ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon, const std::atomic<bool>& abandoned);

private:
    // On the dialog's thread, first thing in a posted call, before anything
    // the worker made for it is read (its captures, the owner's QPointer
    // included): the lock the worker held as it posted the call.
    static void TakeOver();

    std::mutex m_lock;
    QPointer<QObject> m_owner;
    DialogView* m_view;
};

// The job as the dialog shares it with its worker.
class DialogJob : public WorkerJob {
public:
    DialogJob(std::shared_ptr<SharedJob> job, const std::atomic<bool>& abandoned)
        : m_job(std::move(job)), m_abandoned(abandoned)
    {
    }

    StartSettings TakeStartSettings() override;
    void FillEmptySheetNames(const std::string& sheetName, const std::string& sheetName2) override;
    const std::atomic<uint32_t>& StartLine() override { return m_job->StartLine(); }
    uint32_t FilesPerStep() override { return m_job->FilesPerStep(); }
    bool Live() override { return m_job->Live(); }
    bool StopRequested() override { return m_job->StopRequested(); }
    bool Abandoned() override { return m_abandoned; }

private:
    std::shared_ptr<SharedJob> m_job;
    const std::atomic<bool>& m_abandoned;
};

// What the worker tells, carried to the dialog while it is there and not
// after the dialog let the worker go.
class DialogReports : public WorkerReports {
public:
    DialogReports(std::shared_ptr<DialogLink> link, std::string appTitle, const std::atomic<bool>& abandoned)
        : m_link(std::move(link)), m_appTitle(std::move(appTitle)), m_abandoned(abandoned)
    {
    }

    void Report(std::function<void(WorkerView&)> report) override;
    void ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon) override;
    bool Ask(const std::string& caption, const std::string& text) override;
    std::string AppTitle() override { return m_appTitle; }

private:
    std::shared_ptr<DialogLink> m_link;
    std::string m_appTitle;
    const std::atomic<bool>& m_abandoned;
};
