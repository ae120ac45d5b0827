// vmk tween: a tween description run through the framework's tween
// services, as the framework runs one: made with TweenNew from the first
// 'twen' atom of an atom container file and run with TweenRun at N evenly
// spaced positions from 0 to 1.0. The kind chosen on the command line sets
// the tween's value type ('twnt'), and so the tweener that computes it.
//
//   vmk tween -k list|matrix|path|polygon|spin -d DATA.atoms [--subtype S] --steps N
//
// Each value is printed as numbers: matrices as three rows (the third
// column in 2.30), points as x,y, Fixed values as decimals, list elements
// by their value type.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/atoms.h"
#include "platform/memory.h"
#include "platform/tween.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"

namespace vmk {
namespace {

constexpr const char* kCommand = "tween";
// ParseInteger enforces this bound, and the offset arithmetic in RunTween relies on it to stay
// within 64 bits.
constexpr long kMaxSteps = 100000;
// The tween runs over offsets 0 .. 65536, so an offset is the position.
constexpr TimeValue kDuration = 0x10000;
// 64 MiB, tested before the byte count is cast to Size.
constexpr size_t kMaxFileBytes = size_t{64} << 20;

// kind, data, subtype and steps hold what was typed. type is worked out from kind and subtype once
// all arguments are read.
struct TweenArguments {
    std::string kind;
    std::string data;
    std::string subtype;
    long steps = 0;
    uint32_t type = 0;
};

int Usage(const std::string& message) { return Complain(kCommand, kExitUsage, message); }
int Failure(const std::string& message) { return Complain(kCommand, kExitFailure, message); }

// Collects the values first and judges their combination after the loop, so --subtype may come
// before -k. A repeated option replaces the earlier value. Answers 0, or the exit status of a
// message already printed.
int ParseArguments(const std::vector<std::string>& args, TweenArguments* a) {
    bool haveSteps = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "-k" || arg == "-d" || arg == "--subtype" || arg == "--steps";
        if (!takesValue) return Usage("unknown argument '" + arg + "'");
        if (i + 1 >= args.size()) return Usage(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "-k") {
            a->kind = value;
        } else if (arg == "-d") {
            a->data = value;
        } else if (arg == "--subtype") {
            // Only --steps is left at this point. The test both parses and stores the count, and
            // the branch after it is reached only when that worked.
            a->subtype = value;
        } else if (!ParseInteger(value, 1, kMaxSteps, &a->steps)) {
            return Usage("--steps takes a count from 1 to " + std::to_string(kMaxSteps));
        } else {
            haveSteps = true;
        }
    }
    if (a->kind.empty()) return Usage("-k list|matrix|path|polygon|spin is missing");
    if (a->data.empty()) return Usage("-d DATA.atoms is missing");
    if (!haveSteps) return Usage("--steps N is missing");
    // An empty subtype counts as none given, so it passes for each kind.
    if (!a->subtype.empty() && a->kind != "path") return Usage("--subtype is for -k path only");
    if (a->kind == "list") {
        a->type = FourCharCode("list");
    } else if (a->kind == "matrix") {
        a->type = FourCharCode("mtrx");
    } else if (a->kind == "polygon") {
        a->type = FourCharCode("poly");
    } else if (a->kind == "spin") {
        a->type = FourCharCode("spin");
    } else if (a->kind == "path") {
        // A path without --subtype runs as vzmt. The list below admits only names of four
        // characters, which is what lets the loop after it fill exactly 32 bits.
        const std::string s = a->subtype.empty() ? "vzmt" : a->subtype;
        if (s != "vzmt" && s != "vzmr" && s != "vzpr" && s != "vzfp" && s != "vzxy" && s != "vzyx") {
            return Usage("--subtype is one of vzmt, vzmr, vzpr, vzfp, vzxy, vzyx");
        }
        a->type = 0;
        // Each character shifts the earlier ones up a byte: "vzmt" becomes 0x767A6D74. The cast to
        // uint8_t keeps a negative char from setting the upper bits.
        for (char c : s) a->type = a->type << 8 | uint8_t(c);
    } else {
        return Usage("-k is one of list, matrix, path, polygon, spin");
    }
    return 0;
}

// Frees the handle on every way out of RunTween, including the early failure returns.
struct HandleOwner {
    Handle h = nullptr;
    ~HandleOwner() { HandleFree(h); }
};
// RunTween declares this after the container's owner. Locals are destroyed in reverse order, so
// the tween is disposed of while its container still exists; swapping the two would undo that.
struct TweenOwner {
    Tween tween = Tween::None;
    ~TweenOwner() { TweenDispose(tween); }
};

// The record a run hands to the output procedure, with room for the value.
struct Capture {
    // Must stay the first member: Keep is given the address of the record and casts it back to the
    // whole Capture.
    TweenEvalRecord record{};
    std::vector<uint8_t> value;
    // Tells a run that delivered nothing from one that delivered an empty value.
    int calls = 0;
};

// The output procedure given to TweenRun. It copies the value's bytes into the Capture around the
// record, so printing can wait until the run has returned. If it is called more than once in a
// run, the last value stays.
OSErr Keep(TweenEvalRecord* record, const void* value, uint32_t size, uint32_t, Handle, void*, uintptr_t, uintptr_t) {
    auto* capture = reinterpret_cast<Capture*>(record);
    const auto* bytes = static_cast<const uint8_t*>(value);
    capture->value.assign(bytes, bytes + size);
    ++capture->calls;
    return noErr;
}

// Reads a T in host order from any offset, aligned or not. A value too short for the read gives
// zero: four bytes at offset 4 of a 6-byte value end at 8, so the result is 0.
template <class T>
T Load(const std::vector<uint8_t>& v, size_t offset) {
    T out{};
    if (offset + sizeof out <= v.size()) std::memcpy(&out, v.data() + offset, sizeof out);
    return out;
}

// Takes a 16.16 number: 0x00018000 is 98304, and 98304 / 65536 prints as 1.50000.
std::string FixedText(int32_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", v / 65536.0);
    return text;
}

// Expects nine 32-bit numbers, 12 bytes a row. The third of each row is divided by 2^30, so
// 0x40000000 there prints as 1.00000000. The leading newline ends the "p=" line that the caller
// began.
void PrintMatrix(const std::vector<uint8_t>& v) {
    std::printf("\n");
    for (int row = 0; row < 3; ++row) {
        const size_t at = size_t(row) * 12;
        std::printf("    [ %11.5f %11.5f %11.8f ]\n", Load<int32_t>(v, at) / 65536.0, Load<int32_t>(v, at + 4) / 65536.0,
                    Load<int32_t>(v, at + 8) / 1073741824.0);
    }
}

// The fallback for values with no known layout. An empty value prints just the line end.
void PrintHex(const std::vector<uint8_t>& v) {
    for (size_t i = 0; i < v.size(); ++i) std::printf("%s%02X", i == 0 ? "" : " ", v[i]);
    std::printf("\n");
}

// A list element by its value type, in host order.
void PrintListValue(uint32_t valueType, const std::vector<uint8_t>& v) {
    switch (valueType) {
        case kTweenTypeShort: std::printf("%d\n", Load<int16_t>(v, 0)); return;
        case kTweenTypeLong: std::printf("%d\n", Load<int32_t>(v, 0)); return;
        case kTweenTypeFixed: std::printf("%s\n", FixedText(Load<int32_t>(v, 0)).c_str()); return;
        // A point is stored v then h: printed as x,y.
        case kTweenTypePoint: std::printf("%d,%d\n", Load<int16_t>(v, 2), Load<int16_t>(v, 0)); return;
        case kTweenTypeRect:
            std::printf("top %d left %d bottom %d right %d\n", Load<int16_t>(v, 0), Load<int16_t>(v, 2),
                        Load<int16_t>(v, 4), Load<int16_t>(v, 6));
            return;
        case kTweenTypeMatrix: PrintMatrix(v); return;
        case kTweenTypeRgbColor:
            std::printf("red %u green %u blue %u\n", Load<uint16_t>(v, 0), Load<uint16_t>(v, 2), Load<uint16_t>(v, 4));
            return;
        case kTweenTypeFloat: std::printf("%.9g\n", Load<float>(v, 0)); return;
        case kTweenType64Bits: std::printf("%" PRId64 "\n", Load<int64_t>(v, 0)); return;
        case kTweenTypeTwoLongs: std::printf("%d %d\n", Load<int32_t>(v, 0), Load<int32_t>(v, 4)); return;
        // Unknown types land here, among them the 0 that ListValueType answers when it finds no
        // type word.
        default: PrintHex(v); return;
    }
}

// Only lists carry a type for their elements. For the other kinds the size alone picks the form:
// 36 bytes a matrix, 8 a pair of Fixed values, 4 a single one, and other sizes hex.
void PrintValue(const TweenArguments& a, uint32_t listValueType, const std::vector<uint8_t>& v) {
    if (a.kind == "list") {
        PrintListValue(listValueType, v);
    } else if (v.size() == 36) {
        PrintMatrix(v);
    } else if (v.size() == 8) {
        std::printf("%s,%s\n", FixedText(Load<int32_t>(v, 0)).c_str(), FixedText(Load<int32_t>(v, 4)).c_str());
    } else if (v.size() == 4) {
        // The lowest 32-bit value is shown as "none"; the Fixed conversion would print it as
        // -32768.00000.
        const int32_t value = Load<int32_t>(v, 0);
        std::printf("%s\n", value == INT32_MIN ? "none" : FixedText(value).c_str());
    } else {
        PrintHex(v);
    }
}

// The list's 'daty' word, read only to print its elements; 0 without one.
uint32_t ListValueType(AtomContainer container, Atom tween) {
    const Atom data = AtomFindChildByIndex(container, tween, kTweenDataAtomType, 1, nullptr);
    const Atom daty = AtomFindChildByIndex(container, data, FourCharCode("daty"), 1, nullptr);
    uint8_t b[4];
    // b is not initialised, so it may be used only after the copy has succeeded.
    if (daty == 0 || AtomCopyDataRange(container, daty, 0, 4, b, nullptr) != noErr) return 0;
    // The word is stored high byte first: 00 00 00 04 reads as 4 on a host of either byte order.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

}  // namespace

// Loads the container, writes the chosen type into its first tween, makes the tween and runs it
// once per step. Values go to standard output, while setup failures end the command before the
// heading line is printed.
int RunTween(const std::vector<std::string>& args) {
    TweenArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(a.data, &bytes, &error)) return Failure(error);
    if (bytes.size() > kMaxFileBytes) return Failure(a.data + ": too large for an atom container");
    HandleOwner container;
    // The edits below are made in this handle; the file itself is only read.
    if (OSErr err = HandleFromBytes(bytes.data(), &container.h, static_cast<Size>(bytes.size())); err != noErr) {
        return Failure("out of memory: " + ResultText(err));
    }
    const Atom tween = AtomFindChildByIndex(container.h, kAtomRoot, kTweenAtomType, 1, nullptr);
    if (tween == 0) return Failure(a.data + ": no 'twen' atom at the top of an atom container");
    // The kind asked for is the tween's value type.
    uint8_t type[4] = {uint8_t(a.type >> 24), uint8_t(a.type >> 16), uint8_t(a.type >> 8), uint8_t(a.type)};
    // Replaces the type word if the tween has one and otherwise inserts it, so the type from the
    // command line wins over the file's.
    const Atom typeAtom = AtomFindChildByIndex(container.h, tween, kTweenTypeAtomType, 1, nullptr);
    const OSErr setType = typeAtom != 0 ? AtomSetData(container.h, typeAtom, 4, type)
                                        : AtomInsertChild(container.h, tween, kTweenTypeAtomType, 0, 0, 4, type, nullptr);
    if (setType != noErr) return Failure(a.data + ": cannot set the tween's type: " + ResultText(setType));
    // Setting the type may have changed the container's layout, so the atom found earlier is not
    // used again.
    const Atom tweenAgain = AtomFindChildByIndex(container.h, kAtomRoot, kTweenAtomType, 1, nullptr);
    const uint32_t listValueType = ListValueType(container.h, tweenAgain);

    TweenOwner owner;
    if (OSErr err = TweenNew(&owner.tween, container.h, tweenAgain, kDuration); err != noErr) {
        return Failure(a.data + ": the " + a.kind + " tweener refused the data: " + ResultText(err));
    }
    std::printf("%s tween %s from %s, %ld step%s\n", a.kind.c_str(), FourCCText(a.type).c_str(), a.data.c_str(), a.steps,
                a.steps == 1 ? "" : "s");
    for (long i = 0; i < a.steps; ++i) {
        // Rounds to the nearest offset by doubling the fraction and adding half the divisor. With
        // 4 steps the third is (262144 + 3) / 6 = 43691, where the exact value is 43690.67, and
        // the last is exactly 65536. The product can pass 32 bits, hence int64_t. A single step
        // takes offset 0, which also avoids dividing by zero.
        const TimeValue offset =
            a.steps == 1 ? 0 : static_cast<TimeValue>((int64_t{i} * kDuration * 2 + (a.steps - 1)) / (2 * (a.steps - 1)));
        // A fresh Capture for each step keeps an earlier value from being printed for a step that
        // delivers none.
        Capture capture;
        capture.record.version = 1;
        const OSErr err = TweenRun(owner.tween, offset, nullptr, nullptr, &Keep, &capture.record);
        std::printf("p=%.4f", offset / 65536.0);
        // A failing step is reported on its own line and the run goes on, so the exit status is
        // still 0 after such steps.
        if (err != noErr) {
            std::printf("  %s\n", ResultText(err).c_str());
            continue;
        }
        if (capture.calls == 0) {
            std::printf("  no value\n");
            continue;
        }
        // PrintMatrix starts with a newline, so the gap after the position is left out for it, or
        // the line would end in blanks. A 36-byte list element of another type stays on the
        // position's line.
        const bool ownLines = capture.value.size() == 36 && (a.kind != "list" || listValueType == kTweenTypeMatrix);
        if (!ownLines) std::printf("  ");
        PrintValue(a, listValueType, capture.value);
    }
    return 0;
}

}  // namespace vmk
