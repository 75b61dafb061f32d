// Formatted I/O over a session's viWrite and viRead: the C library's
// conversions, with every buffer bounded and every format checked before
// anything is sent.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sessionhold.h"
#include "visa.h"

namespace {

// The longest message formatted or read whole.
constexpr size_t kMostMessage = 1 << 20;

// The VISA standard's own conversions (binary blocks, arrays), which the C
// library does not make and this library does not offer.
bool visaonly(char c) { return c != '\0' && std::strchr("bByYtT", c) != nullptr; }

// A write format walked as printf reads it: every conversion one this library
// sends as printf makes it, each argument it takes passed over in args when
// given (by its own type, as printf takes them). VI_ERROR_INV_FMT for a
// conversion that is none, VI_ERROR_NSUP_FMT for one not offered: argument
// positions ("%1$d", which would read arguments out of order), %n (which
// writes), and the standard's binary and array forms.
ViStatus walkwrite(const char* format, va_list* args)
{
    for (const char* p = format; (p = std::strchr(p, '%')) != nullptr;) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        // A width or precision: digits, or "*" and an int argument.
        auto number = [&] {
            if (*p == '*') {
                if (args)
                    (void)va_arg(*args, int);
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                ++p;
        };
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        number();
        if (*p == '$' || *p == ',' || *p == '@')
            return VI_ERROR_NSUP_FMT;
        if (*p == '.') {
            ++p;
            number();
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
            if (!args)
                break;
            if (size == 'j')
                (void)va_arg(*args, intmax_t);
            else if (size == 'z' || size == 't')
                (void)va_arg(*args, size_t);
            else if (longs >= 2)
                (void)va_arg(*args, long long);
            else if (longs == 1)
                (void)va_arg(*args, long);
            else
                (void)va_arg(*args, int);
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (args && size == 'L')
                (void)va_arg(*args, long double);
            else if (args)
                (void)va_arg(*args, double);
            break;
        case 's': case 'p':
            if (args)
                (void)va_arg(*args, void*);
            break;
        case 'n':
            return VI_ERROR_NSUP_FMT;
        default:
            return visaonly(*p) ? VI_ERROR_NSUP_FMT : VI_ERROR_INV_FMT;
        }
        ++p;
    }
    return VI_SUCCESS;
}

ViStatus writeformatted(ViSession vi, const char* format, va_list params)
{
    if (format == nullptr)
        return VI_ERROR_INV_PARAMETER;
    if (const ViStatus st = walkwrite(format, nullptr); st != VI_SUCCESS)
        return st;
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

// A read format walked as scanf reads it: the number of values it stores, or
// a status when it is refused. Every string conversion is bounded: %s and %[
// need a field width of at least 1 (or *, nothing stored), or they could
// write past the caller's buffer; argument positions ("%1$s") and allocated
// strings ("%ms") are not offered.
ViStatus walkread(const char* format, int& stores)
{
    stores = 0;
    for (const char* p = format; (p = std::strchr(p, '%')) != nullptr;) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        const bool suppressed = *p == '*';
        if (suppressed)
            ++p;
        long width = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            width = std::min(width * 10 + (*p - '0'), 1L << 20);
        if (*p == '$' || *p == ',' || *p == 'm')
            return VI_ERROR_NSUP_FMT;
        while (*p != '\0' && std::strchr("hlLjztq", *p) != nullptr)
            ++p;
        if (*p == '\0')
            return VI_ERROR_INV_FMT;
        if (std::strchr("diouxXfeEgGaAFspcn[", *p) == nullptr)
            return visaonly(*p) ? VI_ERROR_NSUP_FMT : VI_ERROR_INV_FMT;
        if ((*p == 's' || *p == '[') && width < 1 && !suppressed)
            return VI_ERROR_INV_FMT;
        if (*p == '[') {
            ++p;
            if (*p == '^')
                ++p;
            if (*p == ']')
                ++p;
            p = std::strchr(p, ']');
            if (p == nullptr)
                return VI_ERROR_INV_FMT;
        }
        if (!suppressed && *p != 'n')
            ++stores;
        ++p;
    }
    return VI_SUCCESS;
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

// The message read and taken apart; an answer that fills fewer values than
// the format stores is refused, so that no value is taken for read that was
// left as it was.
ViStatus readformatted(ViSession vi, const char* format, int stores, va_list params)
{
    std::string message;
    if (const ViStatus st = readmessage(vi, message); st < VI_SUCCESS)
        return st;
    const int filled = std::vsscanf(message.c_str(), format, params);
    return filled == EOF || filled < stores ? VI_ERROR_INV_FMT : VI_SUCCESS;
}

ViStatus scanformatted(ViSession vi, const char* format, va_list params)
{
    if (format == nullptr)
        return VI_ERROR_INV_PARAMETER;
    int stores = 0;
    if (const ViStatus st = walkread(format, stores); st != VI_SUCCESS)
        return st;
    return readformatted(vi, format, stores, params);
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
    return scanformatted(vi, readFmt, params);
}

extern "C" ViStatus viScanf(ViSession vi, ViConstString readFmt, ...)
{
    va_list params;
    va_start(params, readFmt);
    const ViStatus st = scanformatted(vi, readFmt, params);
    va_end(params);
    return st;
}

extern "C" ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, va_list params)
{
    if (writeFmt == nullptr || readFmt == nullptr)
        return VI_ERROR_INV_PARAMETER;
    // Both formats are checked before the write, or its answer would wait in
    // the instrument for a read that never comes. The read's arguments follow
    // the write's.
    int stores = 0;
    if (const ViStatus st = walkread(readFmt, stores); st != VI_SUCCESS)
        return st;
    va_list reads;
    va_copy(reads, params);
    ViStatus st = walkwrite(writeFmt, &reads);
    // The write and its answer's read are one operation: another thread's
    // query on the session cannot come between them and take this answer.
    if (st == VI_SUCCESS)
        st = holdsession(vi, [&] {
            ViStatus done = writeformatted(vi, writeFmt, params);
            if (done >= VI_SUCCESS)
                done = readformatted(vi, readFmt, stores, reads);
            return done;
        });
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
