// The five tweeners fed arbitrary tween data, through the framework's tween
// services and through an instance opened by type and subtype, the way the
// framework reaches them. Nothing may be read or written outside the data,
// and every instance and tween made must be closed again.
//
// Input: byte 0 picks the tweener (list, multi-matrix, polygon, spin, or
// the path tweener under one of its five subtypes); byte 1 adds a 'flag'
// (bit 0) and an 'inro' (bit 1) word taken from the next bytes; byte 2
// gives the number of runs. Then, for the list tweener, 'daty' (byte) and
// elements as {length byte, bytes}; for the multi-matrix tweener, nested
// tweens as {value type byte, length byte, bytes}; for the others, the rest
// is the 'data' atom as it stands. The run positions are the last bytes,
// four a position.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/atoms.h"
#include "platform/memory.h"
#include "platform/tween.h"
#include "tests/support/library_components.h"

namespace {

void Register() { testsupport::RequireLibraryComponents(); }

const uint32_t kKinds[] = {FourCharCode("list"), FourCharCode("mtrx"), FourCharCode("poly"), FourCharCode("spin"),
                           FourCharCode("vzmt"), FourCharCode("vzmr"), FourCharCode("vzfp"), FourCharCode("vzxy"),
                           FourCharCode("vzyx"), FourCharCode("vzpr")};
// Value types a nested tween of the multi-matrix tweener may have.
const uint32_t kNestedTypes[] = {1, 3, 4, 6, 7, 7, 7, 10, 12, FourCharCode("spin"), FourCharCode("poly"),
                                 FourCharCode("vzmr"), FourCharCode("list"), FourCharCode("mtrx")};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    size_t Left() const { return size - at; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    const uint8_t* Take(size_t n, size_t* got) {
        *got = n < Left() ? n : Left();
        const uint8_t* p = data + at;
        at += *got;
        return p;
    }
};

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

Atom Insert(AtomContainer c, Atom parent, uint32_t type, size_t size, const void* bytes) {
    Atom atom = 0;
    AtomInsertChild(c, parent, type, 0, 0, static_cast<Size>(size), size == 0 ? nullptr : bytes, &atom);
    return atom;
}

Atom InsertWord(AtomContainer c, Atom parent, uint32_t type, uint32_t value) {
    uint8_t b[4];
    Put32(b, value);
    return Insert(c, parent, type, 4, b);
}

OSErr Output(TweenEvalRecord*, const void* value, uint32_t size, uint32_t, Handle, void*, uintptr_t, uintptr_t) {
    // Touch every byte handed out: it must all be there.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < size; ++i) sink = sink ^ static_cast<const uint8_t*>(value)[i];
    return noErr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Register();
    if (size < 3) return 0;
    Reader in{data, size};
    const uint32_t kind = kKinds[in.Byte() % (sizeof kKinds / sizeof kKinds[0])];
    const uint8_t options = in.Byte();
    const int runs = 1 + in.Byte() % 8;
    // The positions come off the end.
    std::vector<Fixed> positions;
    for (int i = 0; i < runs && in.Left() >= 4; ++i) {
        const uint8_t* p = data + size - 4;
        positions.push_back(static_cast<Fixed>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]));
        size -= 4;
        in.size = size;
    }

    AtomContainer c = nullptr;
    if (AtomContainerNew(&c) != noErr) return 0;
    const Atom tween = Insert(c, kAtomRoot, kTweenAtomType, 0, nullptr);
    InsertWord(c, tween, kTweenTypeAtomType, kind);
    for (int bit = 0; bit < 2; ++bit) {
        if ((options >> bit & 1) == 0) continue;
        size_t got = 0;
        const uint8_t* word = in.Take(4 - (options >> 4 & 1), &got);   // sometimes a word short
        Insert(c, tween, bit == 0 ? FourCharCode("flag") : FourCharCode("inro"), got, word);
    }
    if (kind == FourCharCode("list")) {
        const Atom list = Insert(c, tween, kTweenDataAtomType, 0, nullptr);
        InsertWord(c, list, FourCharCode("type"), FourCharCode("elem"));
        InsertWord(c, list, FourCharCode("daty"), in.Byte() % 14);
        while (in.Left() > 0) {
            size_t got = 0;
            const uint8_t* bytes = in.Take(in.Byte(), &got);
            Insert(c, list, FourCharCode("elem"), got, bytes);
        }
    } else if (kind == FourCharCode("mtrx")) {
        const Atom nested = Insert(c, tween, kTweenDataAtomType, 0, nullptr);
        while (in.Left() > 0) {
            const uint32_t type = kNestedTypes[in.Byte() % (sizeof kNestedTypes / sizeof kNestedTypes[0])];
            size_t got = 0;
            const uint8_t* bytes = in.Take(in.Byte(), &got);
            const Atom child = Insert(c, nested, kTweenAtomType, 0, nullptr);
            InsertWord(c, child, kTweenTypeAtomType, type);
            Insert(c, child, kTweenDataAtomType, got, bytes);
        }
    } else {
        size_t got = 0;
        const uint8_t* bytes = in.Take(in.Left(), &got);
        Insert(c, tween, kTweenDataAtomType, got, bytes);
    }

    // Through the tween services, at positions clamped to 0 .. 1.0.
    Tween t = Tween::None;
    if (TweenNew(&t, c, tween, 0x10000) == noErr) {
        for (Fixed p : positions) {
            TweenEvalRecord record{};
            record.version = 1;
            Size valueSize = 0;
            Handle value = HandleAlloc(0);
            TweenRun(t, p, value, &valueSize, &Output, &record);
            HandleFree(value);
        }
        TweenDispose(t);
    }
    // Through an instance, at the positions as they stand.
    ComponentInstance instance = ComponentInstance::None;
    if (ComponentOpenDefaultOut(kTweenerComponentType, kind, &instance) == noErr) {
        const Atom dataAtom = AtomFindChildByIndex(c, tween, kTweenDataAtomType, 1, nullptr);
        ComponentSendRequest(instance, TweenerRequestSetUp, c, tween, dataAtom);
        for (Fixed p : positions) {
            TweenEvalRecord record{};
            record.version = 2;
            record.flags = static_cast<uint8_t>(options >> 2 & 1);
            record.position = p;
            record.outputProc = &Output;
            ComponentSendRequest(instance, TweenerRequestRun, &record);
        }
        ComponentSendRequest(instance, TweenerRequestReset);
        ComponentClose(instance);
    }
    AtomContainerFree(c);
    return 0;
}
