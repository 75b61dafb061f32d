#pragma once
#include <memory>
#include <mutex>

#include "instrumentlink.h"

// One session's operations one after another, whichever threads call: a call
// and its reply must not mix with another's on the same connection, nor a
// query's write with another thread's read.
class SerialLink : public InstrumentLink {
public:
    explicit SerialLink(std::unique_ptr<InstrumentLink> link) : m_link(std::move(link)) {}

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
    ViStatus Close() override
    {
        std::lock_guard lock(m_lock);
        return m_link->Close();
    }

private:
    std::mutex m_lock;
    std::unique_ptr<InstrumentLink> m_link;
};
