#pragma once
#include <future>
#include <memory>
#include <string>

#include "convertthread.h"
#include "messagebox.h"

// The dialog as its workers reach it: their reports, and the boxes it owns
// for them. The link that carries them knows only this, not the dialog's class.
class DialogView : public WorkerView {
public:
    // A box owned by the view; answered is set once the user has dismissed it:
    // true for Yes (a question) or OK.
    virtual void ShowWorkerMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                                   std::shared_ptr<std::promise<bool>> answered) = 0;

protected:
    ~DialogView() = default;
};
