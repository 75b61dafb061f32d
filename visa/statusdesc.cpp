/*
 * Turns a status value into readable text by searching a fixed table from the top and copying the
 * match into the caller's buffer. A value that is not in the table still yields a text, with its
 * number in hexadecimal, and a positive warning as the result. No state is kept and the session
 * handle is ignored, so a failed viOpen can be explained too.
 */
#include <cstdio>

#include "visa.h"

namespace {

// The status is unsigned so that error values can be written as 0xBFFF.... in the table; braces
// would not accept them for a signed 32-bit field. Texts must stay within 255 characters or they
// are cut off on copying.
struct StatusText {
    uint32_t status;
    const char* text;
};

// Texts of the VISA standard.
constexpr StatusText kTexts[] = {
    {0x00000000, "Operation completed successfully."},
    {0x3FFF0003, "Specified event is already disabled for at least one of the specified mechanisms."},
    {0x3FFF0004, "Operation completed successfully, but queue was already empty."},
    {0x3FFF0005, "The specified termination character was read."},
    {0x3FFF0006, "The number of bytes transferred is equal to the requested input count. More data may be available."},
    {0x3FFF007D, "Session opened successfully, but the device at the specified address is not responding."},
    {0x3FFF0085, "The status code passed to the operation could not be interpreted."},
    {0x3FFF009A, "Operation completed successfully, and this session has nested exclusive locks."},
    {0xBFFF0000, "Unknown system error (miscellaneous error)."},
    {0xBFFF0007, "User abort occurred during transfer."},
    {0xBFFF000E, "The given session or object reference is invalid."},
    {0xBFFF000F, "Specified type of lock cannot be obtained, or specified operation cannot be performed, because the resource is locked."},
    {0xBFFF0010, "Invalid expression specified for search."},
    {0xBFFF0011, "Insufficient location information or the requested device or resource is not present in the system."},
    {0xBFFF0012, "Invalid resource reference specified. Parsing error."},
    {0xBFFF0013, "Invalid access mode."},
    {0xBFFF0015, "Timeout expired before operation completed."},
    {0xBFFF0016, "The VISA driver failed to properly close the session or object reference. This might be due to an error freeing internal or OS resources, a failed network connection, or a lower-level driver or OS error."},
    {0xBFFF001D, "The specified attribute is not defined or supported by the referenced object."},
    {0xBFFF001E, "The specified state of the attribute is not valid, or is not supported as defined by the object."},
    {0xBFFF0020, "The specified type of lock is not supported by this resource."},
    {0xBFFF003C, "Insufficient system resources to perform necessary memory allocation."},
    {0xBFFF003E, "Could not perform operation because of I/O error."},
    {0xBFFF003F, "A format specifier in the format string is invalid."},
    {0xBFFF0041, "A format specifier in the format string is not supported."},
    {0xBFFF0026, "Specified event type is not supported by the resource."},
    {0xBFFF0027, "Invalid mechanism specified."},
    {0xBFFF0067, "The given session or object reference does not support this operation."},
    {0xBFFF0078, "The value of some parameter (which parameter is not known) is invalid."},
    {0xBFFF0079, "The protocol specified is invalid."},
    {0xBFFF009C, "The current session did not have a lock on the resource."},
    {0xBFFF00A6, "The connection for the given session has been lost."},
};

} // namespace

// Works from any thread without a lock, since the table is constant and only desc is written.
extern "C" ViStatus viStatusDesc(ViObject, ViStatus status, ViChar desc[])
{
    if (desc == nullptr)
        return VI_ERROR_INV_PARAMETER;
    for (const auto& t : kTexts) {
        // Errors are negative as ViStatus and need the cast to match: VI_ERROR_TMO is -1073807339,
        // which becomes 0xBFFF0015. The rows are not in numeric order, so the search has to go
        // through them one by one.
        if (t.status == static_cast<uint32_t>(status)) {
            std::snprintf(desc, 256, "%s", t.text);
            return VI_SUCCESS;
        }
    }
    // A status of 5 gives "Unknown status 0x00000005."; desc is filled in although the result is
    // not VI_SUCCESS.
    std::snprintf(desc, 256, "Unknown status 0x%08X.", static_cast<unsigned>(status));
    return VI_WARN_UNKNOWN_STATUS;
}
