#ifndef TALLYFOLD_VISA_H
#define TALLYFOLD_VISA_H
/* The VISA functions for LAN instruments, with the VISA standard's types,
 * status values and texts, over VXI-11 (TCPIP[board]::host[::device]::INSTR)
 * and raw sockets (TCPIP[board]::host::port::SOCKET). For C and C++. */
#include <stdarg.h>
#include <stdint.h>

typedef int32_t ViStatus;
typedef uint32_t ViSession;
typedef uint32_t ViObject;
typedef uint32_t ViUInt32;
typedef uint16_t ViUInt16;
typedef uint8_t ViUInt8;
typedef int32_t ViInt32;
typedef int16_t ViInt16;
typedef int8_t ViInt8;
typedef uint64_t ViUInt64;
typedef int64_t ViInt64;
typedef double ViReal64;
typedef float ViReal32;
typedef ViUInt16 ViBoolean;
typedef uint32_t ViJobId;
typedef uint32_t ViAccessMode;
typedef const char* ViConstRsrc;
typedef const char* ViConstString;
typedef const unsigned char* ViConstBuf;
typedef unsigned char* ViBuf;
typedef char ViChar;
typedef char* ViString;
typedef char* ViRsrc;
typedef ViSession* ViPSession;
typedef ViStatus* ViPStatus;
typedef ViUInt32* ViPUInt32;
typedef ViUInt16* ViPUInt16;
typedef ViUInt8* ViPUInt8;
typedef ViInt32* ViPInt32;
typedef ViInt16* ViPInt16;
typedef ViBoolean* ViPBoolean;
typedef ViChar* ViPChar;
typedef char* ViPString;
typedef unsigned char* ViPBuf;
typedef ViChar ViAChar[];
typedef ViObject ViFindList;
typedef ViFindList* ViPFindList;
typedef uint32_t ViEventType;
typedef ViUInt16 ViEventMech;
typedef uint32_t ViAttr;
typedef uint64_t ViAttrState; /* as the standard's 64-bit platforms have it */
typedef void* ViAddr;
typedef const char* ViKeyId;
typedef char* ViPKeyId;

#define VI_NULL 0
#define VI_TRUE ((ViBoolean)1)
#define VI_FALSE ((ViBoolean)0)
/* Errors count from the lowest 32-bit value, as the standard writes them. */
#define _VI_ERROR (-2147483647L - 1)
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003L)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004L)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005L)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006L)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009AL)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085L)
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)(_VI_ERROR + 0x3FFF0000L))
#define VI_ERROR_ABORT ((ViStatus)(_VI_ERROR + 0x3FFF0007L))
#define VI_ERROR_INV_OBJECT ((ViStatus)(_VI_ERROR + 0x3FFF000EL))
#define VI_ERROR_INV_SESSION VI_ERROR_INV_OBJECT
#define VI_ERROR_RSRC_LOCKED ((ViStatus)(_VI_ERROR + 0x3FFF000FL))
#define VI_ERROR_INV_EXPR ((ViStatus)(_VI_ERROR + 0x3FFF0010L))
#define VI_ERROR_RSRC_NFOUND ((ViStatus)(_VI_ERROR + 0x3FFF0011L))
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)(_VI_ERROR + 0x3FFF0012L))
#define VI_ERROR_INV_ACC_MODE ((ViStatus)(_VI_ERROR + 0x3FFF0013L))
#define VI_ERROR_TMO ((ViStatus)(_VI_ERROR + 0x3FFF0015L))
#define VI_ERROR_CLOSING_FAILED ((ViStatus)(_VI_ERROR + 0x3FFF0016L))
#define VI_ERROR_NSUP_ATTR ((ViStatus)(_VI_ERROR + 0x3FFF001DL))
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)(_VI_ERROR + 0x3FFF001EL))
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)(_VI_ERROR + 0x3FFF0020L))
#define VI_ERROR_ALLOC ((ViStatus)(_VI_ERROR + 0x3FFF003CL))
#define VI_ERROR_INV_FMT ((ViStatus)(_VI_ERROR + 0x3FFF003FL))
#define VI_ERROR_NSUP_FMT ((ViStatus)(_VI_ERROR + 0x3FFF0041L))
#define VI_ERROR_IO ((ViStatus)(_VI_ERROR + 0x3FFF003EL))
#define VI_ERROR_INV_EVENT ((ViStatus)(_VI_ERROR + 0x3FFF0026L))
#define VI_ERROR_INV_MECH ((ViStatus)(_VI_ERROR + 0x3FFF0027L))
#define VI_ERROR_NSUP_OPER ((ViStatus)(_VI_ERROR + 0x3FFF0067L))
#define VI_ERROR_INV_PARAMETER ((ViStatus)(_VI_ERROR + 0x3FFF0078L))
#define VI_ERROR_SESN_NLOCKED ((ViStatus)(_VI_ERROR + 0x3FFF009CL))
#define VI_ERROR_CONN_LOST ((ViStatus)(_VI_ERROR + 0x3FFF00A6L))

#define VI_TRIG_PROT_DEFAULT ((ViUInt16)0U)
#define VI_ERROR_INV_PROT ((ViStatus)(_VI_ERROR + 0x3FFF0079L))

/* Access modes and lock types. */
#define VI_NO_LOCK ((ViAccessMode)0U)
#define VI_EXCLUSIVE_LOCK ((ViAccessMode)1U)
#define VI_SHARED_LOCK ((ViAccessMode)2U)

/* The attributes kept, each set and read per session: the I/O time-out in
 * milliseconds (ViUInt32; VI_TMO_INFINITE waits the longest time-out there
 * is, VI_TMO_MOST_MS); the termination character (ViUInt8, a line feed
 * unless set) and whether a read ends at it (ViBoolean: VI_TRUE for a
 * SOCKET resource, which has no END; VI_FALSE for an INSTR, whose messages
 * end with END); whether a write ends its message with END (ViBoolean,
 * VI_TRUE unless set; a SOCKET resource has no END to send). */
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001AUL)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018UL)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038UL)
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016UL)
#define VI_TMO_IMMEDIATE ((ViUInt32)0U)
#define VI_TMO_INFINITE ((ViUInt32)0xFFFFFFFFUL)

/* Interface types (viParseRsrc), the longest resource name a find returns
 * with its end, and the events: none is ever enabled here. */
#define VI_INTF_TCPIP ((ViUInt16)6U)
#define VI_FIND_BUFLEN 256
#define VI_ALL_ENABLED_EVENTS ((ViEventType)0x3FFF7FFFUL)
#define VI_QUEUE ((ViEventMech)1U)
#define VI_HNDLR ((ViEventMech)2U)
#define VI_SUSPEND_HNDLR ((ViEventMech)4U)
#define VI_ALL_MECH ((ViEventMech)0xFFFFU)
/* The longest time-out a session takes: every wait here ends. */
#define VI_TMO_MOST_MS ((ViUInt32)(24UL * 3600UL * 1000UL))

/* Every operation is bounded by the session's I/O time-out, by default this, as VISA's. */
#define VI_TMO_DEFAULT_MS ((ViUInt32)2000U)

#ifdef __cplusplus
extern "C" {
#endif
ViStatus viOpenDefaultRM(ViSession* vi);
/* mode VI_EXCLUSIVE_LOCK locks the instrument for the session at once, */
/* waiting up to openTimeout ms for another link's lock to go. */
ViStatus viOpen(ViSession rm, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViSession* vi);
ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViUInt32* retCount);
/* One message from the instrument, up to its end (VI_SUCCESS) or count bytes (VI_SUCCESS_MAX_CNT). */
ViStatus viRead(ViSession vi, ViBuf buf, ViUInt32 count, ViUInt32* retCount);
/* The instrument's input and output emptied (a device clear). */
ViStatus viClear(ViSession vi);
ViStatus viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value);
ViStatus viGetAttribute(ViObject vi, ViAttr attribute, void* value);
/* Exclusive locks only, nested within a session; the keys are not used. */
ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViKeyId requestedKey, ViPKeyId accessKey);
ViStatus viUnlock(ViSession vi);
/* The instrument's status byte (IEEE 488.2 service request byte): the VXI-11 */
/* device_readstb, or "*STB?" on a raw port. */
ViStatus viReadSTB(ViSession vi, ViUInt16* status);
/* A trigger to the instrument (VXI-11 device_trigger); protocol */
/* VI_TRIG_PROT_DEFAULT only. A raw port has none: VI_ERROR_NSUP_OPER. */
ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol);
/* A link the instrument may still hold is destroyed; VI_ERROR_CLOSING_FAILED */
/* when that cannot be done (its connection is lost). */
ViStatus viClose(ViObject vi);
/* Ends the session's operation under way (jobId VI_NULL: whichever it is) */
/* with VI_ERROR_ABORT, or else the next one that waits; safe from any thread, */
/* while another thread's operation runs on the session (a signal's thread). */
ViStatus viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId);
/* Formatted I/O: a message written as printf formats it (whole, with END),
 * and one read whole (at most 1 MiB) and taken apart as scanf does. The C
 * library's conversions; in a read format every %s and %[ needs a field
 * width, so that no buffer is overrun (VI_ERROR_INV_FMT otherwise). In a
 * query the read's arguments follow the write's. */
ViStatus viPrintf(ViSession vi, ViConstString writeFmt, ...);
ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, va_list params);
ViStatus viScanf(ViSession vi, ViConstString readFmt, ...);
ViStatus viVScanf(ViSession vi, ViConstString readFmt, va_list params);
ViStatus viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...);
ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, va_list params);
/* desc must hold 256 bytes. */
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
/* A resource name taken apart: its interface (VI_INTF_TCPIP) and board; the
 * Ex form also its class ("INSTR", "SOCKET"), its full form and its alias
 * (none: ""), each into a buffer of VI_FIND_BUFLEN bytes, or NULL. */
ViStatus viParseRsrc(ViSession rm, ViConstRsrc name, ViUInt16* intfType, ViUInt16* intfNum);
ViStatus viParseRsrcEx(ViSession rm, ViConstRsrc name, ViUInt16* intfType, ViUInt16* intfNum, ViChar rsrcClass[],
                       ViChar expandedUnaliasedName[], ViChar aliasIfExists[]);
/* The resources named in TALLYFOLD_VISA_RESOURCES that match a VISA resource
 * expression ("?*::INSTR"): the first, their count and a find list that
 * viFindNext walks and viClose closes. Nothing is searched on the network. */
ViStatus viFindRsrc(ViSession rm, ViConstString expr, ViFindList* findList, ViUInt32* retcnt, ViChar instrDesc[]);
ViStatus viFindNext(ViFindList findList, ViChar instrDesc[]);
/* No event is ever enabled: these say so (VI_SUCCESS_EVENT_DIS,
 * VI_SUCCESS_QUEUE_EMPTY) for a program that tidies up before viClose. */
ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);

#ifdef __cplusplus
}
#endif

#endif
