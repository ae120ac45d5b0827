/*
 * Backs the request handling that the tweeners have in common and turns stored values into host
 * order. CanDo answers through the shared request table, OwnSubtype is read while an instance
 * opens, and HandOut ends a run by passing the result on. ConvertValueToHost stands apart from
 * that path: it takes its size check from ValueTypeMinimumSize and then swaps in place. Nothing
 * here keeps state between calls.
 */
#include "tweeners/tweener_protocol.h"

#include <cstring>

#include "platform/byte_order.h"

namespace tweener {

ComponentResult CanDo(void*, int16_t selector) {
    // Both tests rely on the selector numbers being contiguous, with version lowest and open
    // highest among the generic ones.
    const bool generic = selector >= ComponentRequestVersion && selector <= ComponentRequestOpen;
    const bool own = selector >= TweenerRequestSetUp && selector <= TweenerRequestReset;
    return generic || own ? 1 : 0;
}

OSType OwnSubtype(ComponentInstance self) {
    ComponentDescription description{};
    // A failed lookup gives 0 rather than an error, so opening an instance still succeeds.
    if (ComponentGetInfo(self, &description, nullptr, nullptr, nullptr) != noErr) return 0;
    return description.componentSubType;
}

void HandOut(TweenEvalRecord* record, const void* value, uint32_t size) {
    if (record == nullptr || record->outputProc == nullptr) return;
    // The value is only borrowed for the call: the spin tweener passes a matrix on its own stack,
    // so a procedure that needs it later must copy it.
    record->outputProc(record, value, size, 1, nullptr, nullptr, 0, 0);
}

uint32_t ValueTypeMinimumSize(uint32_t valueType) {
    switch (valueType) {
        case kTweenTypeShort: return 2;
        case kTweenTypeLong:
        case kTweenTypeFixed:
        case kTweenTypePoint:
        case kTweenTypeFloat: return 4;
        case kTweenTypeRect:
        case kTweenType8Bytes:
        case kTweenType64Bits:
        case kTweenTypeTwoLongs: return 8;
        case kTweenTypeRegion: return 2;
        case kTweenTypeMatrix: return sizeof(TransformMatrix);
        case kTweenTypeRgbColor: return 6;
        default: return 0;
    }
}

namespace {

void Swap16s(uint8_t* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t v;
        // Going through memcpy lets p have any alignment.
        std::memcpy(&v, p + 2 * i, 2);
        v = ByteSwap16(v);
        std::memcpy(p + 2 * i, &v, 2);
    }
}

void Swap32s(uint8_t* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        v = ByteSwap32(v);
        std::memcpy(p + 4 * i, &v, 4);
    }
}

}  // namespace

OSErr ConvertValueToHost(uint32_t valueType, uint8_t* buffer, uint32_t size) {
    const uint32_t needed = ValueTypeMinimumSize(valueType);
    // This check lets the fixed-size cases below swap without testing size again. The swaps are
    // unconditional, so converting the same value twice undoes the work.
    if (needed == 0 || buffer == nullptr || size < needed) return static_cast<OSErr>(ErrBadParameter);
    switch (valueType) {
        case kTweenTypeShort: Swap16s(buffer, 1); break;
        case kTweenTypeLong:
        case kTweenTypeFixed: Swap32s(buffer, 1); break;
        case kTweenTypePoint: Swap16s(buffer, 2); break;
        case kTweenTypeRect: Swap16s(buffer, 4); break;
        case kTweenTypeRgbColor: Swap16s(buffer, 3); break;
        case kTweenTypeTwoLongs: Swap32s(buffer, 2); break;
        case kTweenTypeRegion: {
            // The size word must be swapped first, since the test below compares it in host order.
            // With a size of 14, 4 + (14 - 10) / 2 = 6 words are swapped from offset 2, ending at
            // byte 14. If the test fails, only the size word is converted and the answer is still
            // noErr.
            Swap16s(buffer, 1);
            uint16_t regionSize;
            std::memcpy(&regionSize, buffer, 2);
            // The rectangle and the further words, as far as the size word
            // says and the buffer holds.
            if (regionSize >= 10 && regionSize <= size) Swap16s(buffer + 2, 4 + (regionSize - 10u) / 2);
            break;
        }
        case kTweenTypeMatrix: {
            TransformMatrix m;
            std::memcpy(&m, buffer, sizeof m);
            ByteSwapMatrix(&m);
            std::memcpy(buffer, &m, sizeof m);
            break;
        }
        case kTweenType8Bytes: ByteSwap8ByteValue(buffer); break;
        case kTweenTypeFloat: {
            uint32_t stored;
            std::memcpy(&stored, buffer, 4);
            // A numeric conversion, not a reinterpretation of bits: stored bytes 00 00 00 03
            // become 3.0.
            const float value = static_cast<float>(ByteSwap32(stored));
            std::memcpy(buffer, &value, 4);
            break;
        }
        case kTweenType64Bits: {
            uint64_t v;
            std::memcpy(&v, buffer, 8);
            v = ByteSwap64(v);
            std::memcpy(buffer, &v, 8);
            break;
        }
    }
    return noErr;
}

}  // namespace tweener
