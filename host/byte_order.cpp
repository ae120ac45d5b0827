// Byte-order conversions.
#include "platform/byte_order.h"

#include <cstring>

// Reverses the byte order of 2-, 4- and 8-byte values, so 0x1234 becomes 0x3412; the pointer
// versions convert in place and ignore null.
uint16_t ByteSwap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

uint32_t ByteSwap32(uint32_t value) { return __builtin_bswap32(value); }

uint64_t ByteSwap64(uint64_t value) { return __builtin_bswap64(value); }

void ByteSwap8ByteValue(void* value) {
    if (value == nullptr) return;
    uint64_t v;
    // Copying through a local lets the value sit at any alignment.
    std::memcpy(&v, value, sizeof v);
    v = ByteSwap64(v);
    std::memcpy(value, &v, sizeof v);
}

void ByteSwapMatrix(TransformMatrix* matrix) {
    if (matrix == nullptr) return;
    for (auto& row : matrix->matrix) {
        for (Fixed& entry : row) entry = static_cast<Fixed>(ByteSwap32(static_cast<uint32_t>(entry)));
    }
}
