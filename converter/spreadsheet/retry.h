#pragma once
#include <string>

#include "cexcel.h"
#include "failuretext.h"

// How the output meets a failing server: up to three attempts, one error box
// per failure, and then the run goes on without that write.
template <typename Attempt>
void RetryThreeTimes(const CExcel& xls, const std::string& prefix, Attempt attempt)
{
    for (int failures = 0; failures < 3; ++failures) {
        try {
            attempt();
            return;
        } catch (const sheet::ServerFailure& e) {
            xls.ShowError(failuretext(prefix, e));
        } catch (...) {
            xls.ShowError(prefix); // any other failure: the bare text, as specified
        }
    }
}
