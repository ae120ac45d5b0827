/*
 * Builds tween atoms from big-endian bytes, runs tweeners over them and captures what they hand to
 * an output procedure. A test fills a Container, usually through InsertTween, then drives a
 * Tweener by component requests or a FrameworkTween by the tween services. Both kinds of run wrap
 * the caller's Output in a Record, and Capture finds its way back through that record to store the
 * value. The matrix builders and MatrixText supply expected values and readable failure text.
 */
#include "tests/tweeners/tween_test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/component_registry.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace tween_test {

void LoadLibrary() {
    std::string error;
    ASSERT_EQ(testsupport::LoadComponentLibraryOnce(VMK_LIBRARY_PATH, &error), 0) << error;
}

ComponentEntryPoint LibraryEntry(const char* name) {
    // RTLD_NOLOAD finds the library only when it is already in the process, so LoadLibrary has to
    // run first; otherwise the answer is null.
    void* module = dlopen(VMK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    auto entry = reinterpret_cast<ComponentEntryPoint>(dlsym(module, name));
    // Gives back just the reference taken above. The address returned stays usable only while the
    // library is held loaded elsewhere.
    dlclose(module);
    return entry;
}

void PutBig32(Bytes& b, uint32_t v) {
    // The shifts 24, 16, 8, 0 put the high byte first: 0x00010000 becomes 00 01 00 00.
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
Bytes MatrixBytes(const TransformMatrix& m) {
    Bytes b;
    for (const auto& row : m.matrix) {
        for (Fixed v : row) PutBig32(b, static_cast<uint32_t>(v));
    }
    return b;
}

// EXPECT, because ASSERT returns from the function and can't be used in a constructor; after a
// failure the test runs on.
Container::Container() { EXPECT_EQ(AtomContainerNew(&c_), noErr); }
Container::~Container() { AtomContainerFree(c_); }

Atom Container::Insert(Atom parent, uint32_t type, const Bytes& data) {
    Atom atom = 0;
    // Empty data goes in as size 0 with a null pointer, since data() of an empty vector need not
    // point at anything.
    EXPECT_EQ(AtomInsertChild(c_, parent, type, 0, 0, static_cast<Size>(data.size()),
                              data.empty() ? nullptr : data.data(), &atom),
              noErr);
    return atom;
}
Atom Container::Insert(Atom parent, const char (&type)[5], const Bytes& data) {
    return Insert(parent, FourCharCode(type), data);
}
Atom Container::InsertParent(Atom parent, const char (&type)[5]) { return Insert(parent, type, Bytes{}); }

Atom InsertTween(Container& c, Atom parent, uint32_t type, const Bytes* data) {
    const Atom tween = c.InsertParent(parent, "twen");
    c.Insert(tween, "twnt", Big32s({type}));
    // A null pointer leaves the 'data' atom out, while empty Bytes would insert one without
    // content.
    if (data != nullptr) c.Insert(tween, "data", *data);
    return tween;
}

TransformMatrix Output::Matrix() const {
    TransformMatrix m{};
    EXPECT_EQ(value.size(), sizeof m);
    // The size check above is exact, but a longer value is still copied in part, and a shorter one
    // leaves the matrix zero. Point and Word work the same way.
    if (value.size() >= sizeof m) std::memcpy(&m, value.data(), sizeof m);
    return m;
}
FixedPointRecord Output::Point() const {
    FixedPointRecord p{};
    EXPECT_EQ(value.size(), sizeof p);
    if (value.size() >= sizeof p) std::memcpy(&p, value.data(), sizeof p);
    return p;
}
int32_t Output::Word() const {
    int32_t w = 0;
    EXPECT_EQ(value.size(), sizeof w);
    if (value.size() >= sizeof w) std::memcpy(&w, value.data(), sizeof w);
    return w;
}

namespace {

OSErr Capture(TweenEvalRecord* record, const void* value, uint32_t size, uint32_t seed, Handle description,
              void* completion, uintptr_t reserved1, uintptr_t reserved2) {
    // The cast holds because record is the first member of Record, so Capture may only be given
    // evaluation records that sit inside one.
    Output* out = reinterpret_cast<Record*>(record)->out;
    // Calls add up over runs into the same Output, while the other fields keep just the last one.
    ++out->calls;
    out->size = size;
    out->seed = seed;
    out->restZero = description == nullptr && completion == nullptr && reserved1 == 0 && reserved2 == 0;
    const auto* bytes = static_cast<const uint8_t*>(value);
    out->value.assign(bytes, bytes + size);
    return out->answer;
}

}  // namespace

// Keeps the pointer only, so out has to outlive each run made with the record.
Record MakeRecord(Output* out, Fixed position) {
    Record r;
    r.record.version = 1;
    r.record.position = position;
    r.record.outputProc = &Capture;
    r.out = out;
    return r;
}

Tweener::Tweener(uint32_t subtype) {
    LoadLibrary();
    openResult_ = instance_.Open(kTweenerComponentType, subtype);
}
Tweener::~Tweener() { EXPECT_EQ(instance_.Close(), noErr); }
ComponentResult Tweener::SetUp(AtomContainer container, Atom tweenAtom, Atom dataAtom) {
    return ComponentSendRequest(instance_.get(), TweenerRequestSetUp, container, tweenAtom, dataAtom);
}
ComponentResult Tweener::SetUp(const Container& c, Atom tweenAtom) {
    const Atom data = AtomFindChildByIndex(c.get(), tweenAtom, kTweenDataAtomType, 1, nullptr);
    return SetUp(c.get(), tweenAtom, data);
}
ComponentResult Tweener::Run(Fixed position, Output* out) {
    // Replaces whatever answer the caller had set; FrameworkTween::Run leaves it alone, so a test
    // can see it passed on.
    out->answer = -1;
    Record r = MakeRecord(out, position);
    return ComponentSendRequest(instance_.get(), TweenerRequestRun, &r.record);
}
ComponentResult Tweener::Reset() { return ComponentSendRequest(instance_.get(), TweenerRequestReset); }

FrameworkTween::FrameworkTween(const Container& c, Atom tweenAtom) {
    LoadLibrary();
    newResult_ = TweenNew(&tween_, c.get(), tweenAtom, kFixedOne);
}
FrameworkTween::~FrameworkTween() { EXPECT_EQ(TweenDispose(tween_), noErr); }
OSErr FrameworkTween::Run(Fixed position, Output* out) {
    Record r = MakeRecord(out, position);
    return TweenRun(tween_, position, nullptr, nullptr, r.record.outputProc, &r.record);
}

TransformMatrix Identity() {
    TransformMatrix m;
    MatrixSetIdentity(&m);
    return m;
}
TransformMatrix Translation(Fixed x, Fixed y) {
    TransformMatrix m = Identity();
    m.matrix[2][0] = x;
    m.matrix[2][1] = y;
    return m;
}
TransformMatrix Scale(Fixed sx, Fixed sy) {
    TransformMatrix m = Identity();
    m.matrix[0][0] = sx;
    m.matrix[1][1] = sy;
    return m;
}

std::string MatrixText(const TransformMatrix& m) {
    std::string text;
    char line[96];
    for (const auto& row : m.matrix) {
        // The first two columns are 16.16 and the third 2.30, hence the two divisors: 0x10000
        // prints as 1.00000 and 0x40000000 as 1.0000000.
        std::snprintf(line, sizeof line, "[%.5f %.5f %.7f] ", row[0] / 65536.0, row[1] / 65536.0,
                      row[2] / 1073741824.0);
        text += line;
    }
    return text;
}

}  // namespace tween_test
