#include "nivisa.h"

#include <algorithm>
#include <cstdio>

namespace NI {

CNiVisaException::CNiVisaException(ViStatus status) : CNiExceptionT<long>(status)
{
    ViChar desc[256] = {};
    char text[512];
    if (viStatusDesc(VI_NULL, status, desc) == VI_WARN_UNKNOWN_STATUS)
        std::snprintf(text, sizeof text, "VISA Exception: Error = %X (Unknown Error)", static_cast<unsigned>(status));
    else
        std::snprintf(text, sizeof text, "VISA Exception: Error = %X (%s)", static_cast<unsigned>(status), desc);
    m_message = text;
}

ViStatus CNiVisaObject::Check(ViStatus status)
{
    if (status < 0)
        throw new CNiVisaException(status);
    return status;
}

CNiVisaSession::CNiVisaSession(CNiVisaResourceManager& manager, const std::string& resource)
{
    Check(viOpen(manager.m_vi, resource.c_str(), 0, 0, &m_vi));
    m_manager = &manager;
    manager.m_sessions.push_back(this);
}

CNiVisaSession::~CNiVisaSession()
{
    if (m_manager == nullptr)
        return;
    auto& list = m_manager->m_sessions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    viClose(m_vi);
}

ViStatus CNiVisaSession::Write(const std::string& text)
{
    ViUInt32 written = 0;
    return Check(viWrite(m_vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &written));
}

std::string CNiVisaSession::Query(const std::string& text)
{
    Write(text);
    unsigned char answer[256]; // an answer to a query of ours is a line
    ViUInt32 got = 0;
    Check(viRead(m_vi, answer, sizeof answer, &got));
    std::string out(reinterpret_cast<const char*>(answer), got);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

CNiVisaResourceManager::CNiVisaResourceManager() { Check(viOpenDefaultRM(&m_vi)); }

CNiVisaResourceManager::~CNiVisaResourceManager()
{
    for (CNiVisaSession* s : m_sessions)
        s->m_manager = nullptr;
    if (m_vi != VI_NULL)
        viClose(m_vi);
}

void CNiVisaResourceManager::Close()
{
    for (CNiVisaSession* s : m_sessions)
        s->m_manager = nullptr;
    m_sessions.clear();
    const ViSession vi = m_vi;
    m_vi = VI_NULL;
    Check(viClose(vi));
}

} // namespace NI
