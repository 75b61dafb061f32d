/*
 * VISA calls, apart from viStatusDesc, are logged as text in order and answered from results a
 * test queues beforehand. This state is global, so without reset() leftovers reach the next test.
 * Handles are fixed: 1 is the manager, 2 the instrument.
 */
#include "fakevisa.h"

#include <algorithm>
#include <cstdio>

namespace fakevisa {
std::vector<std::string> calls;
std::deque<ViStatus> writeStatus;
std::deque<std::string> answers;
ViStatus openStatus = VI_SUCCESS, closeStatus = VI_SUCCESS;
void reset()
{
    calls.clear();
    writeStatus.clear();
    answers.clear();
    openStatus = closeStatus = VI_SUCCESS;
}
} // namespace fakevisa

using namespace fakevisa;

extern "C" ViStatus viOpenDefaultRM(ViSession* vi)
{
    calls.push_back("viOpenDefaultRM");
    *vi = 1;
    return VI_SUCCESS;
}

extern "C" ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi)
{
    calls.push_back("viOpen " + std::to_string(rm) + " " + name + " " + std::to_string(mode) + " " + std::to_string(timeout));
    *vi = 2;
    // The handle is set even when this status is an error.
    return openStatus;
}

extern "C" ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* ret)
{
    calls.push_back("viWrite " + std::to_string(vi) + " " + std::string(reinterpret_cast<const char*>(buf), count));
    *ret = count;
    if (writeStatus.empty())
        return VI_SUCCESS;
    // One status per write: with {0, 0x3FFF0006} the second write warns and the third succeeds
    // again.
    const ViStatus st = writeStatus.front();
    writeStatus.pop_front();
    return st;
}

extern "C" ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* ret)
{
    calls.push_back("viRead " + std::to_string(vi));
    std::string answer = "0,\"No error\"\n";
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    *ret = std::min<ViUInt32>(count, static_cast<ViUInt32>(answer.size()));
    // No terminator is added; whatever exceeds count is lost, as the answer has already left the
    // queue.
    std::copy_n(answer.data(), *ret, buf);
    return VI_SUCCESS;
}

extern "C" ViStatus viClose(ViObject vi)
{
    calls.push_back("viClose " + std::to_string(vi));
    // Only closing the manager can fail; handle 2 closes with success.
    return vi == 1 ? closeStatus : VI_SUCCESS;
}

extern "C" ViStatus viStatusDesc(ViObject, ViStatus status, ViChar desc[])
{
    if (status == VI_ERROR_TMO) {
        std::snprintf(desc, 256, "Timeout expired before operation completed.");
        return VI_SUCCESS;
    }
    // desc stays unwritten here, so callers need their own text.
    return VI_WARN_UNKNOWN_STATUS;
}

extern "C" ViStatus viTerminate(ViObject vi, ViUInt16, ViJobId)
{
    calls.push_back("viTerminate " + std::to_string(vi));
    return VI_SUCCESS;
}
