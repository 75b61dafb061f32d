#pragma once
#include <string>

#include "failuretext.h"

// How the output meets a failing server: up to three attempts, one error box
// per failure (`show` shows it), and then the run goes on without that write.
// A lost server goes to the caller: nothing can be written any more.
template <typename Show, typename Attempt>
void RetryThreeTimes(Show show, const std::string& prefix, Attempt attempt)
{
    for (int failures = 0; failures < 3; ++failures) {
        try {
            attempt();
            return;
        } catch (const sheet::ServerLost&) {
            throw;
        } catch (const sheet::ServerFailure& e) {
            show(failuretext(prefix, e));
        } catch (...) {
            show(prefix); // any other failure: the bare text, which users know
        }
    }
}
