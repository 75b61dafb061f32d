#pragma once
// The class library over the VISA functions that the scanner relies on.
#include <string>
#include <vector>

#include "visa.h"

namespace NI {

class CException {
public:
    virtual ~CException() = default;
    // Raised on the heap: whoever catches it frees it with Delete.
    void Delete() { delete this; }
};

class CNiException : public CException {
public:
    virtual const char* GetErrorMessage() const = 0;
};

template <typename T>
class CNiExceptionT : public CNiException {
public:
    explicit CNiExceptionT(T error) : m_error(error) {}
    T GetError() const { return m_error; }

private:
    T m_error;
};

class CNiVisaException : public CNiExceptionT<long> {
public:
    explicit CNiVisaException(ViStatus status);
    const char* GetErrorMessage() const override { return m_message.c_str(); }

private:
    std::string m_message;
};

class CNiVisaObject {
public:
    virtual ~CNiVisaObject() = default;

protected:
    // A negative status raises; 0 and above go back to the caller unchanged.
    static ViStatus Check(ViStatus status);
};

class CNiVisaResourceManager;

class CNiVisaSession : public CNiVisaObject {
public:
    CNiVisaSession(CNiVisaResourceManager& manager, const std::string& resource);
    ~CNiVisaSession() override;
    CNiVisaSession(const CNiVisaSession&) = delete;
    CNiVisaSession& operator=(const CNiVisaSession&) = delete;

    // The text's bytes in one write, with no terminator or line end added.
    ViStatus Write(const std::string& text);
    // The text written, then the instrument's answer, without its line end.
    std::string Query(const std::string& text);
    // For viTerminate from another thread.
    ViSession Handle() const { return m_vi; }

protected:
    CNiVisaSession() = default;
    ViSession m_vi = VI_NULL;

private:
    friend class CNiVisaResourceManager;
    CNiVisaResourceManager* m_manager = nullptr;
};

class CNiVisaResourceManager : public CNiVisaSession {
public:
    CNiVisaResourceManager();
    ~CNiVisaResourceManager() override;

    // Closes the manager, and with it every session opened through it.
    void Close();

private:
    friend class CNiVisaSession;
    std::vector<CNiVisaSession*> m_sessions;
};

} // namespace NI
