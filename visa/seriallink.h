#pragma once
#include <memory>
#include <mutex>

#include "instrumentlink.h"

// One session's operations one after another, whichever threads call: a call
// and its reply must not mix with another's on the same connection, nor a
// query's write with another thread's read (Hold keeps the operations for
// one thread across several calls). The session's locks nest: the
// instrument is unlocked when the last is let go.
class SerialLink : public InstrumentLink {
public:
    SerialLink(std::unique_ptr<InstrumentLink> link, bool locked) : m_link(std::move(link)), m_locks(locked ? 1 : 0) {}

    // The operations kept for the calling thread until the hold is let go.
    std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(m_lock); }

    ViStatus Write(const unsigned char* buf, uint32_t count, uint32_t& written) override
    {
        std::lock_guard lock(m_lock);
        return m_link->Write(buf, count, written);
    }
    ViStatus Read(unsigned char* buf, uint32_t count, uint32_t& got) override
    {
        std::lock_guard lock(m_lock);
        return m_link->Read(buf, count, got);
    }
    ViStatus Clear() override
    {
        std::lock_guard lock(m_lock);
        return m_link->Clear();
    }
    ViStatus ReadStb(uint16_t& stb) override
    {
        std::lock_guard lock(m_lock);
        return m_link->ReadStb(stb);
    }
    ViStatus Trigger() override
    {
        std::lock_guard lock(m_lock);
        return m_link->Trigger();
    }
    ViStatus Lock(uint32_t waitMs) override
    {
        std::lock_guard lock(m_lock);
        if (m_locks > 0) {
            ++m_locks;
            return VI_SUCCESS_NESTED_EXCLUSIVE;
        }
        const ViStatus st = m_link->Lock(waitMs);
        if (st >= 0)
            m_locks = 1;
        return st;
    }
    ViStatus Unlock() override
    {
        std::lock_guard lock(m_lock);
        if (m_locks == 0)
            return VI_ERROR_SESN_NLOCKED;
        if (m_locks > 1) {
            --m_locks;
            return VI_SUCCESS_NESTED_EXCLUSIVE;
        }
        const ViStatus st = m_link->Unlock();
        if (st >= 0 || st == VI_ERROR_SESN_NLOCKED)
            m_locks = 0;
        return st;
    }
    void SetTimeout(uint32_t ms) override
    {
        std::lock_guard lock(m_lock);
        m_link->SetTimeout(ms);
    }
    void SetTermination(Termination termination) override
    {
        std::lock_guard lock(m_lock);
        m_link->SetTermination(termination);
    }
    void SetSendEnd(bool end) override
    {
        std::lock_guard lock(m_lock);
        m_link->SetSendEnd(end);
    }
    // Not behind the operations' lock: it ends the one that holds it.
    void Abort() override { m_link->Abort(); }
    ViStatus Close() override
    {
        std::lock_guard lock(m_lock);
        return m_link->Close();
    }

private:
    std::recursive_mutex m_lock;
    std::unique_ptr<InstrumentLink> m_link;
    int m_locks;
};
