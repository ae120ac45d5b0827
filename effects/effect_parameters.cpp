// The effects' parameter reader.
#include "effects/effect_parameters.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/memory.h"

namespace effects {
namespace {

// Reads one effect setting as a constant or a tween and samples it for a given time.
// EffectMakeParameterContext copies the frame's data, and EffectGetParameter looks the setting up
// in that copy. It then copies a leaf, opens a tween over an atom with children, or falls back to
// the caller's start and end values, building a tween in the context's private container when the
// two differ. EffectParameterWord runs a tween into the same value handle that holds constants, so
// both kinds are read alike. The context and each parameter are disposed by separate calls.
constexpr OSType kTween = FourCharCode("twen");
constexpr OSType kTweenType = FourCharCode("twnt");
constexpr OSType kTweenData = FourCharCode("data");

// Bytes beyond those a type swaps stay as they are, and a value too short for its type is not
// touched. On a little-endian host, type 2 with bytes 00 00 00 05 loads as 0x05000000 and is
// swapped to 5.
void SwapToHost(uint8_t* value, int32_t size, uint32_t tweenType) {
    if ((tweenType == 2 || tweenType == 3) && size >= 4) {
        uint32_t w;
        std::memcpy(&w, value, 4);
        w = ByteSwap32(w);
        std::memcpy(value, &w, 4);
    } else if (tweenType == 8 && size >= 6) {
        for (int i = 0; i < 3; ++i) {
            uint16_t w;
            std::memcpy(&w, value + 2 * i, 2);
            w = ByteSwap16(w);
            std::memcpy(value + 2 * i, &w, 2);
        }
    } else if (tweenType == 11 && size >= 8) {
        uint64_t w;
        std::memcpy(&w, value, 8);
        w = ByteSwap64(w);
        std::memcpy(value, &w, 8);
    }
}

// The leaf's data, exactly size bytes of it, into the value handle.
OSErr CopyConstant(AtomContainer container, Atom atom, Handle value, int32_t size, uint32_t tweenType) {
    // The data pointer is used only between this lock and the unlock, which both outcomes reach.
    if (OSErr err = AtomContainerLock(container); err != noErr) return err;
    Size dataSize = 0;
    Ptr data = nullptr;
    OSErr err = AtomGetDataPointer(container, atom, &dataSize, &data);
    // A shorter atom would make the copy read past its data, and a longer one is refused too: 8
    // bytes for a size of 4 give ErrBadParameter.
    if (err == noErr && dataSize != size) err = static_cast<OSErr>(ErrBadParameter);
    if (err == noErr && size > 0) std::memcpy(*value, data, static_cast<size_t>(size));
    AtomContainerUnlock(container);
    if (err == noErr) SwapToHost(*value, size, tweenType);
    return err;
}

// A 'twen' of the tween type from start to end in the private container.
OSErr MakeDefaultTween(EffectParameterContext* context, EffectParameter* parameter, int32_t size,
                       uint32_t tweenType, const void* start, const void* end, TimeValue duration) {
    // The defaults of one context share this container; each tween is reached through the atom
    // returned by the insert, not by an id.
    if (context->defaults == nullptr) {
        if (OSErr err = AtomContainerNew(&context->defaults); err != noErr) return err;
    }
    AtomContainer c = context->defaults;
    Atom tween = 0;
    if (OSErr err = AtomInsertChild(c, kAtomRoot, kTween, 0, 0, 0, nullptr, &tween); err != noErr) return err;
    // Atom data is big-endian, so tween type 2 is stored as the bytes 00 00 00 02.
    const uint32_t typeWord = ByteSwap32(tweenType);
    OSErr err = AtomInsertChild(c, tween, kTweenType, 0, 0, 4, &typeWord, nullptr);
    if (err == noErr) {
        // One block holds both ends, start in the first half and end in the second: for size 4,
        // offsets 0 and 4.
        Handle data = HandleAlloc(2 * size);
        if (data == nullptr) return MemLastError();
        std::memcpy(*data, start, static_cast<size_t>(size));
        std::memcpy(*data + size, end, static_cast<size_t>(size));
        if (size == 4) {
            for (int i = 0; i < 2; ++i) {
                uint32_t w;
                std::memcpy(&w, *data + 4 * i, 4);
                w = ByteSwap32(w);
                std::memcpy(*data + 4 * i, &w, 4);
            }
        }
        // The handle is locked because the insert may move memory while it reads through the
        // dereferenced pointer.
        HandleLock(data);
        err = AtomInsertChild(c, tween, kTweenData, 1, 0, 2 * size, *data, nullptr);
        HandleFree(data);
    }
    if (err == noErr) err = TweenNew(&parameter->tween, c, tween, duration);
    if (err == noErr) context->tweened = 1;
    return err;
}

}  // namespace

OSErr EffectMakeParameterContext(EffectParameterContext* context, const DecompressRequestRecord* request) {
    if (context == nullptr || request == nullptr) return static_cast<OSErr>(ErrBadParameter);
    Handle copy = nullptr;
    const OSErr err = HandleFromBytes(request->data, &copy, static_cast<Size>(request->bytesAvailable));
    if (err != noErr) return err;
    // The old copy goes only after the new one exists, so a failed copy keeps the earlier
    // description. The context must therefore start out zeroed.
    HandleFree(context->description);
    context->description = copy;
    return noErr;
}

void EffectDisposeParameterContext(EffectParameterContext* context) {
    if (context == nullptr) return;
    AtomContainerFree(context->defaults);
    HandleFree(context->description);
    // Cleared fields let the context be disposed twice or filled again. Tweens made over these
    // containers belong to the parameters and are released by EffectDisposeParameter.
    context->defaults = nullptr;
    context->description = nullptr;
    context->tweened = 0;
}

OSErr EffectGetParameter(EffectParameterContext* context, EffectParameter* parameter, OSType type, AtomID id,
                         int32_t size, uint32_t tweenType, const void* start, const void* end, TimeValue duration) {
    if (context == nullptr || parameter == nullptr || size <= 0 || start == nullptr || end == nullptr) {
        return static_cast<OSErr>(ErrBadParameter);
    }
    // A parameter already read ignores new arguments until EffectDisposeParameter clears the byte.
    if (parameter->read != 0) return noErr;
    // A handle left by a failed try is used again, so a retry has to pass the same size.
    if (parameter->value == nullptr) {
        parameter->value = HandleAllocClear(size);
        if (parameter->value == nullptr) return MemLastError();
    }
    if (parameter->tween != Tween::None) {
        parameter->read = 1;
        return noErr;
    }
    OSErr err = noErr;
    // A context without a description takes the same path as one whose setting is absent: atom 0,
    // then the default.
    const Atom atom = context->description != nullptr
                          ? AtomFindChildByID(context->description, kAtomRoot, type, id, nullptr)
                          : 0;
    int16_t children = 0;
    if (atom != 0) AtomGetInfo(context->description, atom, nullptr, nullptr, &children);
    if (atom != 0 && children == 0) {
        err = CopyConstant(context->description, atom, parameter->value, size, tweenType);
    } else if (atom != 0) {
        err = TweenNew(&parameter->tween, context->description, atom, duration);
        if (err == noErr) context->tweened = 1;
    } else if (tweenType == 0 || std::memcmp(start, end, static_cast<size_t>(size)) == 0) {
        // The default is already in host order and is copied unswapped; start 100 and end 100 give
        // the constant 100 without a tween.
        std::memcpy(*parameter->value, start, static_cast<size_t>(size));
    } else {
        err = MakeDefaultTween(context, parameter, size, tweenType, start, end, duration);
    }
    if (err == noErr) parameter->read = 1;
    return err;
}

void EffectDisposeParameter(EffectParameter* parameter) {
    if (parameter == nullptr) return;
    TweenDispose(parameter->tween);
    HandleFree(parameter->value);
    parameter->tween = Tween::None;
    parameter->value = nullptr;
    parameter->read = 0;
}

OSErr EffectParameterWord(const EffectParameter* parameter, TimeValue elapsed, int32_t* out) {
    if (parameter == nullptr || out == nullptr || parameter->value == nullptr || *parameter->value == nullptr ||
        HandleGetSize(parameter->value) < 4) {
        return static_cast<OSErr>(ErrBadParameter);
    }
    if (parameter->tween != Tween::None) {
        // The result lands in the parameter's own handle, replacing the last sample even though
        // the record is const. The size is tested again afterwards because the run may have
        // resized the handle.
        if (OSErr err = TweenRun(parameter->tween, elapsed, parameter->value, nullptr, nullptr, nullptr); err != noErr) {
            return err;
        }
        if (HandleGetSize(parameter->value) < 4) return static_cast<OSErr>(ErrBadParameter);
    }
    std::memcpy(out, *parameter->value, 4);
    return noErr;
}

}  // namespace effects
