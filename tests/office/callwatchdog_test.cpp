// A call into the office that never answers is cut, and whoever handles the
// cut learns why: the call ran out of time, or Stop would not wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "callwatchdog.h"

using namespace std::chrono_literals;

namespace {

// What the watchdog's thread reported, waited for with a bound.
class Cuts {
public:
    void Record(bool cutShort)
    {
        {
            std::lock_guard lock(m_lock);
            m_reasons.push_back(cutShort);
        }
        m_wake.notify_all();
    }

    std::optional<bool> WaitForOne(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(m_lock);
        if (!m_wake.wait_for(lock, bound, [&] { return !m_reasons.empty(); }))
            return std::nullopt;
        const bool first = m_reasons.front();
        m_reasons.erase(m_reasons.begin());
        return first;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<bool> m_reasons;
};

} // namespace

TEST(CallWatchdog, ACallPastItsLimitIsCutAsTimedOut)
{
    Cuts cuts;
    CallWatchdog dog(100ms, [&](bool cutShort) { cuts.Record(cutShort); });
    dog.Begin();
    EXPECT_EQ(cuts.WaitForOne(5s), std::optional<bool>(false));
    dog.End();
    EXPECT_TRUE(dog.Expired());
    EXPECT_EQ(cuts.WaitForOne(300ms), std::nullopt) << "one cut a call";
}

TEST(CallWatchdog, ACallCutAtStopSaysSoAndTheNextCallAnswersForItself)
{
    Cuts cuts;
    CallWatchdog dog(2s, [&](bool cutShort) { cuts.Record(cutShort); });
    dog.Begin();
    dog.CutIfOlderThan(0ms);
    EXPECT_EQ(cuts.WaitForOne(1500ms), std::optional<bool>(true)) << "cut at once, not at the limit";
    dog.End();
    EXPECT_TRUE(dog.Expired());

    dog.Begin();
    EXPECT_FALSE(dog.Expired());
    EXPECT_EQ(cuts.WaitForOne(5s), std::optional<bool>(false)) << "the earlier cut's reason stays with it";
    dog.End();
}

TEST(CallWatchdog, NothingIsCutThatIsYoungerOrNotUnderWay)
{
    Cuts cuts;
    CallWatchdog dog(10s, [&](bool cutShort) { cuts.Record(cutShort); });
    dog.CutIfOlderThan(0ms); // no call under way
    dog.Begin();
    dog.CutIfOlderThan(5s); // this call began just now
    EXPECT_EQ(cuts.WaitForOne(300ms), std::nullopt);
    dog.End();
    EXPECT_FALSE(dog.Expired());
}
