#pragma once
// The VISA functions our programs use, with the VISA standard's types, status
// values and texts, over VXI-11 (TCPIP[board]::host[::device]::INSTR).
#include <cstdint>

using ViStatus = int32_t;
using ViSession = uint32_t;
using ViObject = uint32_t;
using ViUInt32 = uint32_t;
using ViUInt16 = uint16_t;
using ViJobId = uint32_t;
using ViAccessMode = uint32_t;
using ViConstRsrc = const char*;
using ViConstBuf = const unsigned char*;
using ViBuf = unsigned char*;
using ViChar = char;
using ViAttr = uint32_t;
using ViAttrState = uint64_t; // as the standard's 64-bit platforms have it
using ViAddr = void*;
using ViKeyId = const char*;
using ViPKeyId = char*;

inline constexpr ViSession VI_NULL = 0;
inline constexpr ViStatus VI_SUCCESS = 0;
inline constexpr ViStatus VI_SUCCESS_MAX_CNT = 0x3FFF0006;
inline constexpr ViStatus VI_SUCCESS_NESTED_EXCLUSIVE = 0x3FFF009A;
inline constexpr ViStatus VI_WARN_UNKNOWN_STATUS = 0x3FFF0085;
inline constexpr ViStatus VI_ERROR_SYSTEM_ERROR = static_cast<ViStatus>(0xBFFF0000);
inline constexpr ViStatus VI_ERROR_ABORT = static_cast<ViStatus>(0xBFFF0007);
inline constexpr ViStatus VI_ERROR_INV_OBJECT = static_cast<ViStatus>(0xBFFF000E);
inline constexpr ViStatus VI_ERROR_INV_SESSION = VI_ERROR_INV_OBJECT;
inline constexpr ViStatus VI_ERROR_RSRC_LOCKED = static_cast<ViStatus>(0xBFFF000F);
inline constexpr ViStatus VI_ERROR_RSRC_NFOUND = static_cast<ViStatus>(0xBFFF0011);
inline constexpr ViStatus VI_ERROR_INV_RSRC_NAME = static_cast<ViStatus>(0xBFFF0012);
inline constexpr ViStatus VI_ERROR_INV_ACC_MODE = static_cast<ViStatus>(0xBFFF0013);
inline constexpr ViStatus VI_ERROR_TMO = static_cast<ViStatus>(0xBFFF0015);
inline constexpr ViStatus VI_ERROR_CLOSING_FAILED = static_cast<ViStatus>(0xBFFF0016);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR = static_cast<ViStatus>(0xBFFF001D);
inline constexpr ViStatus VI_ERROR_NSUP_ATTR_STATE = static_cast<ViStatus>(0xBFFF001E);
inline constexpr ViStatus VI_ERROR_INV_LOCK_TYPE = static_cast<ViStatus>(0xBFFF0020);
inline constexpr ViStatus VI_ERROR_ALLOC = static_cast<ViStatus>(0xBFFF003C);
inline constexpr ViStatus VI_ERROR_IO = static_cast<ViStatus>(0xBFFF003E);
inline constexpr ViStatus VI_ERROR_NSUP_OPER = static_cast<ViStatus>(0xBFFF0067);
inline constexpr ViStatus VI_ERROR_INV_PARAMETER = static_cast<ViStatus>(0xBFFF0078);
inline constexpr ViStatus VI_ERROR_SESN_NLOCKED = static_cast<ViStatus>(0xBFFF009C);
inline constexpr ViStatus VI_ERROR_CONN_LOST = static_cast<ViStatus>(0xBFFF00A6);

inline constexpr ViUInt16 VI_TRIG_PROT_DEFAULT = 0;
inline constexpr ViStatus VI_ERROR_INV_PROT = static_cast<ViStatus>(0xBFFF0079);

// Access modes and lock types.
inline constexpr ViAccessMode VI_NO_LOCK = 0;
inline constexpr ViAccessMode VI_EXCLUSIVE_LOCK = 1;
inline constexpr ViAccessMode VI_SHARED_LOCK = 2;

// The one attribute kept: a session's I/O time-out in milliseconds.
inline constexpr ViAttr VI_ATTR_TMO_VALUE = 0x3FFF001A;
inline constexpr ViUInt32 VI_TMO_IMMEDIATE = 0;
inline constexpr ViUInt32 VI_TMO_INFINITE = 0xFFFFFFFF;
// The longest time-out a session takes: every wait here ends.
inline constexpr ViUInt32 VI_TMO_MOST_MS = 24u * 3600u * 1000u;

// Every operation is bounded by the session's I/O time-out, by default this, as VISA's.
inline constexpr ViUInt32 VI_TMO_DEFAULT_MS = 2000;

extern "C" {
ViStatus viOpenDefaultRM(ViSession* vi);
// mode VI_EXCLUSIVE_LOCK locks the instrument for the session at once,
// waiting up to openTimeout ms for another link's lock to go.
ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViSession* vi);
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount);
// One message from the instrument, up to its end (VI_SUCCESS) or count bytes (VI_SUCCESS_MAX_CNT).
ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCount);
// The instrument's input and output emptied (a device clear).
ViStatus viClear(ViSession vi);
ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value);
ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* value);
// Exclusive locks only, nested within a session; the keys are not used.
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViKeyId requestedKey, ViPKeyId accessKey);
ViStatus viUnlock(ViSession vi);
// The instrument's status byte (IEEE 488.2 service request byte): the VXI-11
// device_readstb, or "*STB?" on a raw port.
ViStatus viReadSTB(ViSession vi, ViUInt16* status);
// A trigger to the instrument (VXI-11 device_trigger); protocol
// VI_TRIG_PROT_DEFAULT only. A raw port has none: VI_ERROR_NSUP_OPER.
ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol);
// A link the instrument may still hold is destroyed; VI_ERROR_CLOSING_FAILED
// when that cannot be done (its connection is lost).
ViStatus viClose(ViObject vi);
// Ends the session's operation under way (jobId VI_NULL: whichever it is)
// with VI_ERROR_ABORT, or else the next one that waits; safe from any thread,
// while another thread's operation runs on the session (a signal's thread).
ViStatus viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId);
// desc must hold 256 bytes.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
}
