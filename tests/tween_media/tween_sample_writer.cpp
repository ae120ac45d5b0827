/*
 * Turns tween descriptions into the big-endian bytes of a sample. TweenSampleBytes fills a
 * temporary atom container through Insert and copies its bytes out, and CompressedSampleBytes
 * packs such bytes behind a size prefix. Nothing checks that a description makes sense, which lets
 * tests write broken samples on purpose. Both return empty bytes when the container or the
 * compression fails.
 */
#include "tests/tween_media/tween_sample_writer.h"

#include <zlib.h>

#include "platform/atoms.h"
#include "platform/memory.h"
#include "platform/tween.h"

namespace tween_media_test {
namespace {

// The returned atom serves as the parent for further inserts. The insert's own error is dropped,
// and empty data is passed as null with size 0.
Atom Insert(AtomContainer c, Atom parent, uint32_t type, int32_t id, const Bytes& data) {
    Atom atom = 0;
    AtomInsertChild(c, parent, type, id, 0, static_cast<Size>(data.size()), data.empty() ? nullptr : data.data(),
                    &atom);
    return atom;
}

}  // namespace

void PutBig32(Bytes& b, uint32_t v) {
    // The highest byte goes first, so 0x10000 becomes 00 01 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void PutBig16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
Bytes Big32s(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words) PutBig32(b, w);
    return b;
}
Bytes Big16s(std::initializer_list<uint16_t> words) {
    Bytes b;
    for (uint16_t w : words) PutBig16(b, w);
    return b;
}

TweenDescription Describe(int32_t id, uint32_t type, Bytes data) {
    TweenDescription t;
    t.id = id;
    t.type = type;
    t.data = std::move(data);
    return t;
}

TweenDescription Describe(int32_t id, uint32_t type, Bytes data, uint32_t duration) {
    TweenDescription t = Describe(id, type, std::move(data));
    t.duration = duration;
    return t;
}

Bytes TweenSampleBytes(const std::vector<TweenDescription>& tweens) {
    AtomContainer c = nullptr;
    if (AtomContainerNew(&c) != 0) return {};
    for (const TweenDescription& t : tweens) {
        const Atom tween = Insert(c, kAtomRoot, kTweenAtomType, t.id, {});
        Insert(c, tween, kTweenTypeAtomType, 1, Big32s({t.type}));
        Insert(c, tween, kTweenDataAtomType, 1, t.data);
        // The test is for presence, not for a nonzero value, so a duration of 0 is still written;
        // the same holds for the other optional fields.
        if (t.duration) Insert(c, tween, FourCharCode("twdu"), 1, Big32s({*t.duration}));
        if (t.start) Insert(c, tween, FourCharCode("twst"), 1, Big32s({*t.start}));
        if (t.sequenceChild) {
            // The child's ID is the third of three words. With writeChild false the entry stays
            // and points at nothing.
            Insert(c, tween, FourCharCode("seqe"), 1, Big32s({0, 0, static_cast<uint32_t>(*t.sequenceChild)}));
            if (t.writeChild) {
                const Atom child = Insert(c, tween, kTweenAtomType, *t.sequenceChild, {});
                if (t.childDuration) Insert(c, child, FourCharCode("twdu"), 1, Big32s({*t.childDuration}));
                if (t.childStart) Insert(c, child, FourCharCode("twst"), 1, Big32s({*t.childStart}));
            }
        }
        // Written last and with ID 0, at whatever length the test gave.
        for (const auto& [type, data] : t.extra) Insert(c, tween, type, 0, data);
    }
    const Size size = HandleGetSize(c);
    // The bytes have to be copied before the container is freed, since c is the handle that owns
    // them.
    Bytes out(*c, *c + size);
    AtomContainerFree(c);
    return out;
}

Bytes CompressedSampleBytes(const Bytes& sample) {
    // compress takes the room available in this variable and leaves the actual stream length in
    // it, which the final resize uses to cut off the unused tail.
    uLongf capacity = compressBound(static_cast<uLong>(sample.size()));
    Bytes out(4 + capacity);
    out[0] = static_cast<uint8_t>(sample.size() >> 24);
    out[1] = static_cast<uint8_t>(sample.size() >> 16);
    out[2] = static_cast<uint8_t>(sample.size() >> 8);
    out[3] = static_cast<uint8_t>(sample.size());
    if (compress(out.data() + 4, &capacity, sample.data(), static_cast<uLong>(sample.size())) != Z_OK) return {};
    out.resize(4 + capacity);
    return out;
}

}  // namespace tween_media_test
