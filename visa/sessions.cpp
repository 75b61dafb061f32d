// Resource-manager and instrument sessions behind the VISA handles.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "findlists.h"
#include "interrupt.h"
#include "resourcename.h"
#include "seriallink.h"
#include "sessionhold.h"
#include "visa.h"
#include "socketlink.h"
#include "vxi11link.h"

namespace {

// An entry is of one of two kinds: a resource manager has opening set and no link, an instrument
// session has a link, a manager and no opening. The functions below tell the kinds apart by these
// pointers, so a new entry must keep to one pattern. The settings are kept beside the link so that
// viGetAttribute can answer without waiting for an operation under way.
struct Session {
    ViSession manager = VI_NULL; // VI_NULL for a resource manager
    std::set<ViSession> instruments;
    std::shared_ptr<SerialLink> link;
    // As the caller set it, VI_TMO_INFINITE included; the link gets the bounded value.
    ViUInt32 timeoutMs = VI_TMO_DEFAULT_MS;
    Termination termination; // as the link reads
    bool sendEnd = true;
    // A resource manager's: ends the opens under way through it (viTerminate).
    std::shared_ptr<Interrupt> opening;
};

// Guards g_sessions and g_next. It is not recursive, so newhandle, isresourcemanager and linkof
// must not be called with it held.
std::mutex g_lock;
std::map<ViSession, Session> g_sessions;
// Starts at 1, since 0 is VI_NULL: no manager in a Session, no session from a failed viOpen.
ViSession g_next = 1;

} // namespace

// Draws on the same counter as the sessions, so that a handle made here does not coincide with a
// session's and viClose can tell them apart by value.
ViSession newhandle()
{
    std::lock_guard lock(g_lock);
    return g_next++;
}

bool isresourcemanager(ViSession vi)
{
    std::lock_guard lock(g_lock);
    const auto it = g_sessions.find(vi);
    return it != g_sessions.end() && it->second.manager == VI_NULL && !it->second.link;
}

extern "C" ViStatus viOpenDefaultRM(ViSession* vi)
{
    if (vi == nullptr)
        return VI_ERROR_INV_PARAMETER;
    std::lock_guard lock(g_lock);
    *vi = g_next++;
    // Numbered and stored under one hold of g_lock; newhandle would lock it a second time.
    g_sessions[*vi] = Session{};
    g_sessions[*vi].opening = std::make_shared<Interrupt>();
    return VI_SUCCESS;
}

extern "C" ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViSession* vi)
{
    if (vi == nullptr || name == nullptr)
        return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    std::shared_ptr<Interrupt> opening;
    {
        std::lock_guard lock(g_lock);
        const auto it = g_sessions.find(rm);
        if (it == g_sessions.end() || !it->second.opening)
            return VI_ERROR_INV_SESSION;
        // This copy keeps the Interrupt alive until the open returns, even if the resource manager
        // is closed meanwhile: how.interrupt is only a bare pointer to it.
        opening = it->second.opening;
    }
    if (mode != VI_NO_LOCK && mode != VI_EXCLUSIVE_LOCK)
        return VI_ERROR_INV_ACC_MODE;
    LanInstrument where;
    if (!parseresourcename(name, where))
        return VI_ERROR_INV_RSRC_NAME;
    // HiSLIP is a protocol of its own, not to be opened over VXI-11.
    if (where.Hislip())
        return VI_ERROR_RSRC_NFOUND;
    OpenOptions how;
    how.exclusive = mode == VI_EXCLUSIVE_LOCK;
    // An openTimeout of VI_TMO_INFINITE becomes 86,400,000 ms, one day, so the wait for the lock
    // still ends.
    how.lockWaitMs = std::min(openTimeout, VI_TMO_MOST_MS);
    how.interrupt = opening.get();
    std::unique_ptr<InstrumentLink> link;
    // The network is not touched under the lock.
    const ViStatus st = where.socketPort ? SocketLink::Open(where, how, link) : Vxi11Link::Open(where, how, link);
    if (st < 0)
        return st;
    std::lock_guard lock(g_lock);
    // The resource manager is looked up again because it may have been closed while the link was
    // being opened; a session added then would have no owner to close it. On this return g_lock is
    // let go before the new link is destroyed, as the link was declared first.
    const auto it = g_sessions.find(rm);
    if (it == g_sessions.end())
        return VI_ERROR_INV_SESSION;
    *vi = g_next++;
    it->second.instruments.insert(*vi);
    // A raw port has no END: its reads end at the termination character.
    const Termination termination{where.socketPort != 0, '\n'};
    link->SetTermination(termination);
    // The lock count starts at 1 after an exclusive open, so one viUnlock gives up the lock that
    // the open took.
    g_sessions[*vi] = Session{rm, {}, std::make_shared<SerialLink>(std::move(link), how.exclusive), VI_TMO_DEFAULT_MS,
                              termination, true, nullptr};
    // Not plain VI_SUCCESS: a positive status from the link's Open reaches the caller.
    return st;
}

namespace {

// An instrument session's link, or why there is none.
ViStatus linkof(ViSession vi, std::shared_ptr<SerialLink>& link)
{
    std::lock_guard lock(g_lock);
    const auto it = g_sessions.find(vi);
    if (it == g_sessions.end())
        return VI_ERROR_INV_SESSION;
    if (!it->second.link)
        return VI_ERROR_NSUP_OPER;
    // The caller gets a share of its own and uses it after g_lock is let go. A long read therefore
    // does not stop other sessions, and a viClose on another thread does not destroy the link
    // beneath it.
    link = it->second.link;
    return VI_SUCCESS;
}

// An instrument session's link and what it does with buf: a write or a read.
template <typename Transfer>
ViStatus transfer(ViSession vi, const void* buf, ViUInt32* retCount, Transfer what)
{
    std::shared_ptr<SerialLink> link;
    // The handle is checked before the buffer, so a bad session with a null buf gives
    // VI_ERROR_INV_SESSION.
    if (const ViStatus st = linkof(vi, link); st != VI_SUCCESS)
        return st;
    if (buf == nullptr)
        return VI_ERROR_INV_PARAMETER;
    ViUInt32 done = 0;
    const ViStatus st = what(*link, done);
    // The count is handed over on failure too: a write of 1000 bytes that times out after 300
    // returns VI_ERROR_TMO with 300 in retCount.
    if (retCount != nullptr)
        *retCount = done;
    return st;
}

} // namespace

ViStatus holdsession(ViSession vi, const std::function<ViStatus()>& op)
{
    std::shared_ptr<SerialLink> link;
    if (const ViStatus st = linkof(vi, link); st != VI_SUCCESS)
        return st;
    // Declared after link, so it is let go first, while the mutex inside the SerialLink still
    // exists. op runs without g_lock, which its own viWrite and viRead need; they pass the held
    // mutex because it is recursive for this thread.
    const auto held = link->Hold();
    return op();
}

extern "C" ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount)
{
    return transfer(vi, buf, retCount,
                    [&](InstrumentLink& link, ViUInt32& done) { return link.Write(buf, count, done); });
}

extern "C" ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCount)
{
    return transfer(vi, buf, retCount,
                    [&](InstrumentLink& link, ViUInt32& done) { return link.Read(buf, count, done); });
}

extern "C" ViStatus viTerminate(ViObject vi, ViUInt16, ViJobId jobId)
{
    // Operations here are synchronous: their job is the session's own.
    if (jobId != VI_NULL)
        return VI_ERROR_INV_PARAMETER;
    {
        // A resource manager's job is the open under way through it.
        std::lock_guard lock(g_lock);
        const auto it = g_sessions.find(vi);
        if (it != g_sessions.end() && it->second.opening) {
            // Raised with g_lock held, which viOpen does not hold while it connects, so the two do
            // not wait for each other.
            it->second.opening->Raise();
            return VI_SUCCESS;
        }
    }
    std::shared_ptr<SerialLink> link;
    if (const ViStatus st = linkof(vi, link); st != VI_SUCCESS)
        return st;
    // Goes past the SerialLink's mutex and so reaches an operation that is holding it, also one
    // inside holdsession.
    link->Abort();
    return VI_SUCCESS;
}

extern "C" ViStatus viReadSTB(ViSession vi, ViUInt16* status)
{
    if (status == nullptr)
        return VI_ERROR_INV_PARAMETER;
    std::shared_ptr<SerialLink> link;
    if (const ViStatus st = linkof(vi, link); st != VI_SUCCESS)
        return st;
    uint16_t stb = 0;
    // stb is copied out whatever the status; on a raw port the caller gets 0 along with
    // VI_ERROR_NSUP_OPER.
    const ViStatus st = link->ReadStb(stb);
    *status = stb;
    return st;
}

extern "C" ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol)
{
    std::shared_ptr<SerialLink> link;
    if (const ViStatus st = linkof(vi, link); st != VI_SUCCESS)
        return st;
    return protocol == VI_TRIG_PROT_DEFAULT ? link->Trigger() : VI_ERROR_INV_PROT;
}

extern "C" ViStatus viClear(ViSession vi)
{
    std::shared_ptr<SerialLink> link;
    const ViStatus st = linkof(vi, link);
    return st == VI_SUCCESS ? link->Clear() : st;
}

namespace {

// The instrument session whose attribute is asked for (g_lock held), or why
// there is none.
ViStatus attributeof(ViObject vi, ViAttr attribute, Session*& session)
{
    const auto it = g_sessions.find(vi);
    if (it == g_sessions.end())
        return VI_ERROR_INV_OBJECT;
    if ((attribute != VI_ATTR_TMO_VALUE && attribute != VI_ATTR_TERMCHAR && attribute != VI_ATTR_TERMCHAR_EN &&
         attribute != VI_ATTR_SEND_END_EN) ||
        !it->second.link)
        return VI_ERROR_NSUP_ATTR;
    // Points into g_sessions, so it may be used only until the caller lets g_lock go; after that a
    // viClose could erase the entry.
    session = &it->second;
    return VI_SUCCESS;
}

} // namespace

extern "C" ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value)
{
    std::shared_ptr<SerialLink> link;
    Termination termination;
    {
        std::lock_guard lock(g_lock);
        Session* session = nullptr;
        if (const ViStatus st = attributeof(vi, attribute, session); st != VI_SUCCESS)
            return st;
        const bool boolean = attribute == VI_ATTR_TERMCHAR_EN || attribute == VI_ATTR_SEND_END_EN;
        // Tested at the full 64 bits, before the casts below cut the value down: 0x100000000 as a
        // time-out would otherwise become 0. 86,400,000 is taken, 86,400,001 refused, 0xFFFFFFFF
        // taken as VI_TMO_INFINITE.
        if ((attribute == VI_ATTR_TMO_VALUE && value > VI_TMO_MOST_MS && value != VI_TMO_INFINITE) ||
            (attribute == VI_ATTR_TERMCHAR && value > 0xFF) || (boolean && value != VI_TRUE && value != VI_FALSE))
            return VI_ERROR_NSUP_ATTR_STATE;
        if (attribute == VI_ATTR_TMO_VALUE)
            session->timeoutMs = static_cast<ViUInt32>(value);
        else if (attribute == VI_ATTR_TERMCHAR)
            session->termination.character = static_cast<char>(value);
        else if (attribute == VI_ATTR_TERMCHAR_EN)
            session->termination.enabled = value == VI_TRUE;
        else
            session->sendEnd = value == VI_TRUE;
        link = session->link;
        // Character and switch go to the link as a pair, so a change of one has to carry the
        // other's present value.
        termination = session->termination;
    }
    // The link waits for the session's operation under way, which may take its
    // whole time-out: every other session goes on meanwhile. Every wait here
    // ends: an infinite time-out waits the longest time-out there is.
    if (attribute == VI_ATTR_TMO_VALUE)
        link->SetTimeout(std::min(static_cast<ViUInt32>(value), VI_TMO_MOST_MS));
    else if (attribute == VI_ATTR_SEND_END_EN)
        link->SetSendEnd(value == VI_TRUE);
    else
        link->SetTermination(termination);
    return VI_SUCCESS;
}

extern "C" ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* value)
{
    std::lock_guard lock(g_lock);
    Session* session = nullptr;
    // The attribute is judged before the pointer, and g_lock stays held to the end because session
    // points into the map.
    if (const ViStatus st = attributeof(vi, attribute, session); st != VI_SUCCESS)
        return st;
    if (value == nullptr)
        return VI_ERROR_INV_PARAMETER;
    // Each in the standard's type of the attribute.
    if (attribute == VI_ATTR_TMO_VALUE)
        *static_cast<ViUInt32*>(value) = session->timeoutMs;
    else if (attribute == VI_ATTR_TERMCHAR)
        *static_cast<ViUInt8*>(value) = static_cast<ViUInt8>(session->termination.character);
    else if (attribute == VI_ATTR_TERMCHAR_EN)
        *static_cast<ViBoolean*>(value) = session->termination.enabled ? VI_TRUE : VI_FALSE;
    else
        *static_cast<ViBoolean*>(value) = session->sendEnd ? VI_TRUE : VI_FALSE;
    return VI_SUCCESS;
}

extern "C" ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViKeyId, ViPKeyId)
{
    std::shared_ptr<SerialLink> link;
    if (const ViStatus st = linkof(vi, link); st != VI_SUCCESS)
        return st;
    if (lockType != VI_EXCLUSIVE_LOCK)
        return VI_ERROR_INV_LOCK_TYPE;
    // The SerialLink keeps its mutex during this wait, so other operations on the same session
    // queue behind it. A session that already has the lock gets VI_SUCCESS_NESTED_EXCLUSIVE
    // without asking the instrument.
    return link->Lock(std::min(timeout, VI_TMO_MOST_MS));
}

extern "C" ViStatus viUnlock(ViSession vi)
{
    std::shared_ptr<SerialLink> link;
    const ViStatus st = linkof(vi, link);
    return st == VI_SUCCESS ? link->Unlock() : st;
}

extern "C" ViStatus viClose(ViObject vi)
{
    // Outlives the block below, so that links are closed, and their last shares dropped, without
    // g_lock.
    std::vector<std::shared_ptr<SerialLink>> links;
    {
        std::lock_guard lock(g_lock);
        const auto it = g_sessions.find(vi);
        if (it == g_sessions.end())
            return closefindlist(vi) ? VI_SUCCESS : VI_ERROR_INV_OBJECT;
        Session s = std::move(it->second);
        // Erased before its link is closed: later calls no longer find the handle, and it stays
        // gone even if closing fails.
        g_sessions.erase(it);
        if (s.link)
            links.push_back(s.link);
        if (s.manager != VI_NULL) {
            // Taken off its manager's list, or the set would keep handles of closed sessions for
            // as long as the manager lives.
            const auto rm = g_sessions.find(s.manager);
            if (rm != g_sessions.end())
                rm->second.instruments.erase(vi);
        }
        // Closing a resource manager closes every session opened through it.
        for (ViSession child : s.instruments) {
            const auto c = g_sessions.find(child);
            if (c != g_sessions.end()) {
                links.push_back(c->second.link);
                g_sessions.erase(c);
            }
        }
        if (s.opening)
            closefindlists(vi);
    }
    ViStatus result = VI_SUCCESS;
    // Close waits for an operation under way on that link. One failure does not stop the loop:
    // with three links of which the second fails, the third is still closed and the result is
    // VI_ERROR_CLOSING_FAILED.
    for (const auto& link : links)
        if (link->Close() < 0)
            result = VI_ERROR_CLOSING_FAILED;
    return result;
}

namespace {

// An event type and mechanism as the standard names them, on a session that is one.
ViStatus eventcall(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViStatus nothingToDo)
{
    {
        std::lock_guard lock(g_lock);
        // Only presence counts here, so a resource manager's handle passes as well.
        if (g_sessions.count(vi) == 0)
            return VI_ERROR_INV_SESSION;
    }
    // The upper 16 bits decide: 0x3FFF or 0xBFFF passes with any lower half, 0x00010000 is
    // refused.
    if (eventType != VI_ALL_ENABLED_EVENTS && (eventType & 0xFFFF0000UL) != 0x3FFF0000UL &&
        (eventType & 0xFFFF0000UL) != 0xBFFF0000UL)
        return VI_ERROR_INV_EVENT;
    // The three flags make up 7, so 3 passes while 0 and 8 are refused; VI_ALL_MECH has other bits
    // set and needs its own test.
    if (mechanism == 0 || (mechanism != VI_ALL_MECH && (mechanism & ~(VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR)) != 0))
        return VI_ERROR_INV_MECH;
    return nothingToDo;
}

} // namespace

extern "C" ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
{
    // This status is positive, so a caller that tests for negative values sees success.
    return eventcall(vi, eventType, mechanism, VI_SUCCESS_EVENT_DIS);
}

extern "C" ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
{
    return eventcall(vi, eventType, mechanism, VI_SUCCESS_QUEUE_EMPTY);
}
