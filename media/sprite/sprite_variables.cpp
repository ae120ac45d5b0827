// Track variables: numbered numbers (32-bit floats) and texts kept in an
// atom container, each readable as the other kind, the key frame's initial
// values, and the query of the current sample.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "media/sprite/sprite_handler.h"

namespace sprt {
namespace {

inline constexpr OSType kVariable = FourCharCode("vari");
inline constexpr OSType kText = FourCharCode("strv");
inline constexpr OSType kNumber = FourCharCode("flov");

Atom FindVariable(SpriteHandlerState* s, uint32_t id) {
    return AtomFindChildByID(s->variables, kAtomRoot, kVariable, static_cast<AtomID>(id), nullptr);
}

OSErr MakeContainer(SpriteHandlerState* s) {
    return s->variables != nullptr ? OSErr{0} : AtomContainerNew(&s->variables);
}

// A leaf's bytes as a zero-terminated text in a new handle: the text ends at
// its first 0 or at the end of the leaf, whichever comes first.
OSErr TextOfLeaf(AtomContainer c, Atom leaf, Handle* out) {
    *out = HandleAlloc(0);
    if (*out == nullptr) return MemLastError();
    OSErr e = AtomCopyDataToHandle(c, leaf, *out);
    if (e == 0) {
        const Size size = HandleGetSize(*out);
        if (size == 0 || (*out)[0][size - 1] != 0) {
            const uint8_t zero = 0;
            e = HandleAppendBytes(&zero, *out, 1);
        }
    }
    if (e != 0) {
        HandleFree(*out);
        *out = nullptr;
    }
    return e;
}

}  // namespace

void FloatToText(float value, uint8_t* outText) {
    // Only a value an int32 holds can be integral here: the others (and
    // NaN and the infinities) take the decimal form.
    if (std::isfinite(value) && std::fabs(value) < 2147483648.0f && std::trunc(value) == value) {
        NumberToString(static_cast<int32_t>(std::lround(value)), outText);
        return;
    }
    char digits[64];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits - 1, static_cast<double>(value),
                                            std::chars_format::fixed, 3);
    size_t length = error == std::errc() ? size_t(end - digits) : 0;
    // At least five characters, padded on the left as "%5.3f" pads.
    char text[256] = {};
    const size_t pad = length < 5 ? 5 - length : 0;
    std::memset(text, ' ', pad);
    std::memcpy(text + pad, digits, length);
    text[pad + length] = 0;
    TextCToPascal(text);
    std::memcpy(outText, text, static_cast<uint8_t>(text[0]) + 1u);
}

float TextToFloat(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The conversion takes no leading plus sign; a minus it does.
    if (*p == '+' && p[1] != '-' && p[1] != '+') ++p;
    double value = 0.0;
    const auto [end, error] = std::from_chars(p, p + std::strlen(p), value);
    if (error == std::errc::result_out_of_range) {
        // Too small a number is 0, too large an infinity, each with its sign.
        const char* exponent = std::find_if(p, end, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = exponent != end && exponent[1] == '-';
        const float magnitude = tiny ? 0.0f : HUGE_VALF;
        return *p == '-' ? -magnitude : magnitude;
    }
    return error == std::errc() ? static_cast<float>(value) : 0.0f;
}

ComponentResult SetNumberVariable(SpriteHandlerState* s, uint32_t id, const float* value) {
    if (id == 0 || value == nullptr) return ErrBadParameter;
    if (OSErr e = MakeContainer(s); e != 0) return e;
    Atom a = FindVariable(s, id);
    if (a != 0) {
        // A text becomes a number.
        if (OSErr e = AtomRemoveChildren(s->variables, a); e != 0) return e;
        return AtomSetData(s->variables, a, 4, value);
    }
    return AtomInsertChild(s->variables, kAtomRoot, kVariable, static_cast<AtomID>(id), 0, 4, value, nullptr);
}

ComponentResult SetTextVariable(SpriteHandlerState* s, uint32_t id, const char* text) {
    if (id == 0 || text == nullptr) return ErrBadParameter;
    if (OSErr e = MakeContainer(s); e != 0) return e;
    if (Atom old = FindVariable(s, id); old != 0) {
        if (OSErr e = AtomRemove(s->variables, old); e != 0) return e;
    }
    Atom a = 0;
    if (OSErr e = AtomInsertChild(s->variables, kAtomRoot, kVariable, static_cast<AtomID>(id), 0, 0, nullptr, &a);
        e != 0) {
        return e;
    }
    const OSErr e = AtomInsertChild(s->variables, a, kText, 1, 0, static_cast<Size>(std::strlen(text) + 1), text, nullptr);
    if (e != 0) AtomRemove(s->variables, a);
    return e;
}

ComponentResult GetNumberVariable(SpriteHandlerState* s, uint32_t id, float* out) {
    if (id == 0 || out == nullptr) return ErrBadParameter;
    *out = 0.0f;
    if (s->variables == nullptr) return 0;
    const Atom a = FindVariable(s, id);
    if (a == 0) return ErrAtomNotFound;
    int16_t children = 0;
    if (OSErr e = AtomGetInfo(s->variables, a, nullptr, nullptr, &children); e != 0) return e;
    if (children == 0) return AtomCopyDataRange(s->variables, a, 0, 4, out, nullptr);
    const Atom text = AtomFindChildByIndex(s->variables, a, kText, 1, nullptr);
    if (text == 0) return ErrBadParameter;
    Handle h = nullptr;
    if (OSErr e = TextOfLeaf(s->variables, text, &h); e != 0) return e;
    *out = TextToFloat(reinterpret_cast<const char*>(*h));
    HandleFree(h);
    return 0;
}

ComponentResult GetTextVariable(SpriteHandlerState* s, uint32_t id, Handle* out) {
    if (id == 0 || out == nullptr) return ErrBadParameter;
    *out = nullptr;
    const Atom a = s->variables == nullptr ? 0 : FindVariable(s, id);
    if (a == 0) return ErrAtomNotFound;
    int16_t children = 0;
    if (OSErr e = AtomGetInfo(s->variables, a, nullptr, nullptr, &children); e != 0) return e;
    if (children == 0) {
        float value = 0.0f;
        if (OSErr e = AtomCopyDataRange(s->variables, a, 0, 4, &value, nullptr); e != 0) return e;
        uint8_t text[256];
        FloatToText(value, text);
        Handle h = HandleAllocClear(text[0] + 1);
        if (h == nullptr) return MemLastError();
        std::memcpy(*h, text + 1, text[0]);
        *out = h;
        return 0;
    }
    const Atom text = AtomFindChildByIndex(s->variables, a, kText, 1, nullptr);
    if (text == 0) return ErrBadParameter;
    return TextOfLeaf(s->variables, text, out);
}

void SetKeyFrameVariables(SpriteHandlerState* s, AtomContainer c, Atom defaults) {
    const Atom vars = defaults == 0 ? 0 : AtomFindChildByIndex(c, defaults, FourCharCode("vars"), 1, nullptr);
    if (vars == 0) return;
    // A variable the key frame gets wrong is left out; the others still count.
    const int16_t texts = AtomCountChildrenOfType(c, vars, kText);
    for (int16_t i = 1; i <= texts; ++i) {
        AtomID id = 0;
        const Atom a = AtomFindChildByIndex(c, vars, kText, i, &id);
        Handle text = nullptr;
        if (a == 0 || TextOfLeaf(c, a, &text) != 0) continue;
        SetTextVariable(s, static_cast<uint32_t>(id), reinterpret_cast<const char*>(*text));
        HandleFree(text);
    }
    const int16_t numbers = AtomCountChildrenOfType(c, vars, kNumber);
    for (int16_t i = 1; i <= numbers; ++i) {
        AtomID id = 0;
        const Atom a = AtomFindChildByIndex(c, vars, kNumber, i, &id);
        uint8_t word[4];
        if (a == 0 || AtomCopyDataRange(c, a, 0, 4, word, nullptr) != 0) continue;
        const uint32_t bits = LoadBigEndian32(word);
        float value;
        std::memcpy(&value, &bits, 4);
        SetNumberVariable(s, static_cast<uint32_t>(id), &value);
    }
}

ComponentResult CurrentSample(SpriteHandlerState* s, uint32_t* out) {
    if (out == nullptr) return ErrBadParameter;
    *out = static_cast<uint32_t>(s->currentSample);
    return 0;
}

}  // namespace sprt
