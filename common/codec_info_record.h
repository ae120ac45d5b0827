// The 72-byte codec information as it travels in a 'cdci' resource: host
// byte order (little-endian), read and written field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image_codec.h"

inline constexpr size_t kCodecInfoRecordSize = 72;

// Fills `out` from the first 72 bytes; false (and `out` untouched) when
// fewer are given.
bool ReadCodecInfoBytes(const uint8_t* bytes, size_t size, CodecInfoRecord* out);

// Writes the record's 72 bytes.
void WriteCodecInfoBytes(const CodecInfoRecord& record, uint8_t* bytes);
