// The effects' parameter reader: one setting of an effect description (an
// atom at its root, by type and id 1 or another id) read once per effect
// as a constant in host order or as a framework tween, with a default when
// the description leaves it out.
#pragma once

#include "platform/atoms.h"
#include "platform/image_codec.h"
#include "platform/tween.h"

namespace effects {

// One per effect instance.
struct EffectParameterContext {
    Handle description;       // a copy of the frame's data
    AtomContainer defaults;   // where defaults become tweens; made on first need
    uint8_t tweened;          // a parameter of this context became a tween
};

// One per setting.
struct EffectParameter {
    Tween tween;              // None = a constant
    Handle value;             // the value in host byte order
    uint8_t read;
};

// Copies the request's data (its byte count) as the context's description.
OSErr EffectMakeParameterContext(EffectParameterContext* context, const DecompressRequestRecord* request);
void EffectDisposeParameterContext(EffectParameterContext* context);

// Reads the setting once (answers 0 at once when it was read). start and
// end point at size bytes each in host order; a 4-byte value is one word.
// A constant atom must hold exactly size bytes (-50 otherwise); types 2
// and 3 are swapped as one word, 8 as three 16-bit words, 11 as one 64-bit
// value, the others left in the description's order. An atom with children
// is a tween over duration. An absent atom gives start for tween type 0,
// else a tween from start to end (or start itself when they are equal). A
// failed read leaves the read byte clear, so it is tried again.
OSErr EffectGetParameter(EffectParameterContext* context, EffectParameter* parameter, OSType type, AtomID id,
                         int32_t size, uint32_t tweenType, const void* start, const void* end, TimeValue duration);

// The same for a 4-byte setting given as words.
inline OSErr EffectGetWordParameter(EffectParameterContext* context, EffectParameter* parameter, OSType type,
                                    AtomID id, uint32_t tweenType, uint32_t start, uint32_t end, TimeValue duration) {
    return EffectGetParameter(context, parameter, type, id, 4, tweenType, &start, &end, duration);
}

void EffectDisposeParameter(EffectParameter* parameter);

// The parameter's first word at the elapsed time: the tween run first when
// there is one. -50 for a parameter that holds no value.
OSErr EffectParameterWord(const EffectParameter* parameter, TimeValue elapsed, int32_t* out);

}  // namespace effects
