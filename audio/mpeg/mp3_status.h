// Status words of the MPEG audio decoder. The top two bits give the class:
// 00 success, 01 informational, 10 warning, 11 error. Callers treat the
// first two classes as success.
#pragma once

#include <cstdint>

using Mp3Status = uint32_t;

inline constexpr Mp3Status Mp3StatusOk = 0;
inline constexpr Mp3Status Mp3StatusReservoirReset = 0x41010001;
inline constexpr Mp3Status Mp3StatusSilenceOutput = 0x41010002;
inline constexpr Mp3Status Mp3StatusNeedData = 0x81010001;
inline constexpr Mp3Status Mp3StatusSyncLost = 0x81010002;
inline constexpr Mp3Status Mp3StatusNeedDataInSync = 0x81010003;
inline constexpr Mp3Status Mp3StatusEndOfStream = 0x81010004;
inline constexpr Mp3Status Mp3StatusWrongLayer = 0xC1010002;
inline constexpr Mp3Status Mp3StatusOutputTooSmall = 0xC1010003;

// True for the success and informational classes.
inline constexpr bool Mp3StatusSucceeded(Mp3Status status) { return (status >> 31) == 0; }
