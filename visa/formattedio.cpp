// Formatted I/O over a session's viWrite and viRead: the C library's
// conversions, with every buffer bounded.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "visa.h"

namespace {

// The longest message formatted or read whole.
constexpr size_t kMostMessage = 1 << 20;

ViStatus writeformatted(ViSession vi, const char* format, va_list params)
{
    if (format == nullptr)
        return VI_ERROR_INV_PARAMETER;
    va_list measure;
    va_copy(measure, params);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size < 0)
        return VI_ERROR_INV_FMT;
    if (static_cast<size_t>(size) > kMostMessage)
        return VI_ERROR_ALLOC;
    std::vector<char> text(static_cast<size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, params);
    ViUInt32 written = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(size), &written);
}

// A scanf format whose every string conversion is bounded: %s and %[ need a
// field width (or *, nothing stored), or they could write past the caller's buffer.
bool boundedscan(const char* format)
{
    for (const char* p = format; (p = std::strchr(p, '%')) != nullptr;) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        const bool suppressed = *p == '*';
        if (suppressed)
            ++p;
        bool width = false;
        while (*p >= '0' && *p <= '9') {
            width = true;
            ++p;
        }
        while (std::strchr("hlLjztq", *p) != nullptr && *p != '\0')
            ++p;
        if (*p == '\0')
            return false;
        if ((*p == 's' || *p == '[') && !width && !suppressed)
            return false;
        if (*p == '[') {
            ++p;
            if (*p == '^')
                ++p;
            if (*p == ']')
                ++p;
            p = std::strchr(p, ']');
            if (p == nullptr)
                return false;
        }
        ++p;
    }
    return true;
}

// One whole message, up to its end or its termination character, in one
// read: the session's time-out bounds it as a whole, however the instrument
// sends it.
ViStatus readmessage(ViSession vi, std::string& message)
{
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kMostMessage + 1);
    ViUInt32 got = 0;
    const ViStatus st = viRead(vi, buffer.get(), kMostMessage + 1, &got);
    if (st == VI_SUCCESS_MAX_CNT)
        return VI_ERROR_ALLOC;
    message.assign(reinterpret_cast<char*>(buffer.get()), got);
    return st;
}

ViStatus readformatted(ViSession vi, const char* format, va_list params)
{
    if (format == nullptr)
        return VI_ERROR_INV_PARAMETER;
    if (!boundedscan(format))
        return VI_ERROR_INV_FMT;
    std::string message;
    if (const ViStatus st = readmessage(vi, message); st < VI_SUCCESS)
        return st;
    return std::vsscanf(message.c_str(), format, params) == EOF ? VI_ERROR_INV_FMT : VI_SUCCESS;
}

} // namespace

extern "C" ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, va_list params)
{
    return writeformatted(vi, writeFmt, params);
}

extern "C" ViStatus viPrintf(ViSession vi, ViConstString writeFmt, ...)
{
    va_list params;
    va_start(params, writeFmt);
    const ViStatus st = writeformatted(vi, writeFmt, params);
    va_end(params);
    return st;
}

extern "C" ViStatus viVScanf(ViSession vi, ViConstString readFmt, va_list params)
{
    return readformatted(vi, readFmt, params);
}

extern "C" ViStatus viScanf(ViSession vi, ViConstString readFmt, ...)
{
    va_list params;
    va_start(params, readFmt);
    const ViStatus st = readformatted(vi, readFmt, params);
    va_end(params);
    return st;
}

extern "C" ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, va_list params)
{
    if (writeFmt == nullptr || readFmt == nullptr)
        return VI_ERROR_INV_PARAMETER;
    // Refused before the write, or its answer would wait in the instrument
    // for a read that never comes.
    if (!boundedscan(readFmt))
        return VI_ERROR_INV_FMT;
    // The read's arguments follow the write's: the write's are passed over
    // one by one, each by its own type, as printf takes them.
    va_list reads;
    va_copy(reads, params);
    for (const char* p = writeFmt; (p = std::strchr(p, '%')) != nullptr;) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        if (*p == '*') {
            (void)va_arg(reads, int);
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                (void)va_arg(reads, int);
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        int longs = 0;
        char size = '\0';
        for (; *p != '\0' && std::strchr("hlLjzt", *p) != nullptr; ++p)
            if (*p == 'l')
                ++longs;
            else
                size = *p;
        switch (*p) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
            if (size == 'j')
                (void)va_arg(reads, intmax_t);
            else if (size == 'z' || size == 't')
                (void)va_arg(reads, size_t);
            else if (longs >= 2)
                (void)va_arg(reads, long long);
            else if (longs == 1)
                (void)va_arg(reads, long);
            else
                (void)va_arg(reads, int);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (size == 'L')
                (void)va_arg(reads, long double);
            else
                (void)va_arg(reads, double);
            break;
        case 's': case 'p': case 'n':
            (void)va_arg(reads, void*);
            break;
        default:
            va_end(reads);
            return VI_ERROR_NSUP_FMT;
        }
        ++p;
    }
    ViStatus st = writeformatted(vi, writeFmt, params);
    if (st >= VI_SUCCESS)
        st = readformatted(vi, readFmt, reads);
    va_end(reads);
    return st;
}

extern "C" ViStatus viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...)
{
    va_list params;
    va_start(params, readFmt);
    const ViStatus st = viVQueryf(vi, writeFmt, readFmt, params);
    va_end(params);
    return st;
}
