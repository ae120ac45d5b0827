// Framework data decompressors ('ddec', by the compression's subtype).
#pragma once

#include "platform/components.h"

inline constexpr OSType kDataDecompressorType = FourCharCode("ddec");
inline constexpr OSType kDataDecompressorZlib = FourCharCode("zlib");

enum : int16_t {
    DataDecompressorRequestDecompress = 1,
};

// Codes: the data is not a compressed stream, or its output does not fit.
inline constexpr ComponentResult ErrDataDecompressBadData = -8969;
inline constexpr ComponentResult ErrDataDecompressNoRoom = -2041;

// Decompresses one stream at source into destination (bytes after the
// stream's end are allowed). The stream's output must fit the destination;
// *outProduced (when given) gets how many bytes it made.
inline ComponentResult DataDecompressorDecompress(ComponentInstance decompressor, const void* source,
                                                  uint32_t sourceSize, void* destination,
                                                  uint32_t destinationSize, uint32_t* outProduced = nullptr) {
    return ComponentSendRequest(decompressor, DataDecompressorRequestDecompress, source, sourceSize, destination,
                                destinationSize, outProduced);
}
