#pragma once
// The device error codes of the VXI-11 core channel, as the protocol numbers them.
namespace vxi11 {

inline constexpr long kNoError = 0;
inline constexpr long kSyntaxError = 1;
inline constexpr long kDeviceNotAccessible = 3;
inline constexpr long kInvalidLinkIdentifier = 4;
inline constexpr long kParameterError = 5;
inline constexpr long kChannelNotEstablished = 6;
inline constexpr long kOperationNotSupported = 8;
inline constexpr long kOutOfResources = 9;
inline constexpr long kDeviceLockedByAnotherLink = 11;
inline constexpr long kNoLockHeldByThisLink = 12;
inline constexpr long kIoTimeout = 15;
inline constexpr long kIoError = 17;
inline constexpr long kInvalidAddress = 21;
inline constexpr long kAbort = 23;
inline constexpr long kChannelAlreadyEstablished = 29;

// Reasons a device_read ended, as bits.
inline constexpr long kReasonRequestCount = 1;
inline constexpr long kReasonCharacter = 2;
inline constexpr long kReasonEnd = 4;

} // namespace vxi11
