#pragma once
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "histogrammodel.h"
#include "messagebox.h"

// What the worker's reports reach on the dialog's thread. The dialog is one;
// the link that carries the reports knows only this, not the dialog's class.
class WorkerView {
public:
    // WM_FILE_READING.
    virtual void OnFileReading(uint32_t n) = 0;
    // The worker waits for the data file at path.
    virtual void OnWaiting(const std::string& path) = 0;
    // Where the rows are: the scan has finished, or the conversion stopped.
    virtual void OnSummary(const std::string& text) = 0;
    // The run's cells were emptied: the histogram view starts again.
    virtual void OnSheetsEmptied() = 0;
    // What the worker's sheet writers were given, for the histogram view.
    virtual void OnBlockWritten(int32_t row, double delay, const HistogramModel::Counts& counts, bool finished) = 0;
    virtual void OnStatisticsWritten(const HistogramModel::Shares& shares) = 0;
    virtual void OnBlockDropped(int32_t row) = 0;
    // A box owned by the view; answered is set once the user has dismissed it:
    // true for Yes (a question) or OK.
    virtual void ShowWorkerMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                                   std::shared_ptr<std::promise<bool>> answered) = 0;

protected:
    ~WorkerView() = default;
};
