// What the tweener tests share: the component library loaded as the
// framework loads it, atom containers built from big-endian words, tween
// atoms, a capturing output procedure, and tweener instances driven by
// their three requests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/atoms.h"
#include "platform/geometry.h"
#include "platform/tween.h"
#include "tests/support/opened_component.h"

namespace tween_test {

// Loads and registers the component library once; fails the test when it can't.
void LoadLibrary();
// The library's exported entry point of that name (null when missing).
ComponentEntryPoint LibraryEntry(const char* name);

// Big-endian bytes.
using Bytes = std::vector<uint8_t>;
void PutBig32(Bytes& b, uint32_t v);
void PutBig16(Bytes& b, uint16_t v);
Bytes Big32s(std::initializer_list<uint32_t> words);
Bytes MatrixBytes(const TransformMatrix& m);
constexpr int32_t F(double v) { return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// An atom container freed at scope end.
class Container {
public:
    Container();
    ~Container();
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;
    AtomContainer get() const { return c_; }
    Atom Insert(Atom parent, const char (&type)[5], const Bytes& data);
    Atom Insert(Atom parent, uint32_t type, const Bytes& data);
    Atom InsertParent(Atom parent, const char (&type)[5]);

private:
    AtomContainer c_ = nullptr;
};

// A 'twen' atom under parent with 'twnt' = type; data (when given) as its
// 'data' leaf. Answers the 'twen' atom.
Atom InsertTween(Container& c, Atom parent, uint32_t type, const Bytes* data);

// The values an output procedure was handed.
struct Output {
    int calls = 0;
    uint32_t size = 0;
    uint32_t seed = 0;
    bool restZero = true;   // description, completion and the reserved words were 0
    Bytes value;
    // What the procedure answers: tweeners ignore it, the tween services pass it on.
    OSErr answer = 0;
    TransformMatrix Matrix() const;
    FixedPointRecord Point() const;
    int32_t Word() const;
};

// An evaluation record whose output procedure fills out.
struct Record {
    TweenEvalRecord record{};
    Output* out = nullptr;
};
Record MakeRecord(Output* out, Fixed position);

// A tweener instance opened by ('twen', subtype) and closed at scope end.
class Tweener {
public:
    explicit Tweener(uint32_t subtype);
    ~Tweener();
    Tweener(const Tweener&) = delete;
    Tweener& operator=(const Tweener&) = delete;
    OSErr openResult() const { return openResult_; }
    ComponentInstance instance() const { return instance_.get(); }
    ComponentResult SetUp(AtomContainer container, Atom tweenAtom, Atom dataAtom);
    // Sets up with the first 'twen' of the container and its 'data'.
    ComponentResult SetUp(const Container& c, Atom tweenAtom);
    // The output procedure answers an error, which the tweener must ignore.
    ComponentResult Run(Fixed position, Output* out);
    ComponentResult Reset();

private:
    testsupport::OpenedComponent instance_;
    OSErr openResult_ = 0;
};

// A framework tween of the 'twen' atom run at a position through the
// tween services (duration 1.0, so the offset is the position).
class FrameworkTween {
public:
    FrameworkTween(const Container& c, Atom tweenAtom);
    ~FrameworkTween();
    FrameworkTween(const FrameworkTween&) = delete;
    FrameworkTween& operator=(const FrameworkTween&) = delete;
    OSErr newResult() const { return newResult_; }
    OSErr Run(Fixed position, Output* out);

private:
    Tween tween_ = Tween::None;
    OSErr newResult_ = 0;
};

TransformMatrix Identity();
TransformMatrix Translation(Fixed x, Fixed y);
TransformMatrix Scale(Fixed sx, Fixed sy);
std::string MatrixText(const TransformMatrix& m);

}  // namespace tween_test
