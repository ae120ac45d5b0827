// Writes the main job's tween samples (samples/tween/*.atoms): atom
// containers each holding one 'twen' atom whose 'data' a tweener reads. The
// value type ('twnt') is left for vmk tween to set from its -k option.
//
//   tween_make_samples OUTPUT_FOLDER
#include <cstdio>
#include <string>

#include "platform/atoms.h"
#include "platform/memory.h"
#include "tests/tweeners/path_test_support.h"

namespace {

using namespace tween_test;

Atom NewTween(AtomContainer c, Atom parent, const Bytes* data, uint32_t type = 0) {
    Atom tween = 0;
    AtomInsertChild(c, parent, FourCharCode("twen"), 0, 0, 0, nullptr, &tween);
    if (type != 0) {
        const Bytes t = Big32s({type});
        AtomInsertChild(c, tween, FourCharCode("twnt"), 0, 0, 4, t.data(), nullptr);
    }
    if (data != nullptr) {
        AtomInsertChild(c, tween, FourCharCode("data"), 0, 0, static_cast<Size>(data->size()), data->data(), nullptr);
    }
    return tween;
}

void Insert(AtomContainer c, Atom parent, const char (&type)[5], const Bytes& data, Atom* out = nullptr) {
    AtomInsertChild(c, parent, FourCharCode(type), 0, 0, static_cast<Size>(data.size()),
                    data.empty() ? nullptr : data.data(), out);
}

bool Write(const std::string& path, AtomContainer c) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const size_t size = static_cast<size_t>(HandleGetSize(c));
    const bool ok = std::fwrite(*c, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Four Fixed values stepped through in turn.
void List(AtomContainer c) {
    const Atom tween = NewTween(c, kAtomRoot, nullptr);
    Atom data = 0;
    Insert(c, tween, "data", {}, &data);
    Insert(c, data, "type", Big32s({FourCharCode("valu")}));
    Insert(c, data, "daty", Big32s({3}));
    for (double v : {0.5, 1.25, 2.0, 3.75}) Insert(c, data, "valu", Big32s({static_cast<uint32_t>(F(v))}));
}

// A move from the origin to (100, 50) followed by one whole turn.
void Matrix(AtomContainer c) {
    const Atom tween = NewTween(c, kAtomRoot, nullptr);
    Atom data = 0;
    Insert(c, tween, "data", {}, &data);
    Bytes move = MatrixBytes(Identity());
    const Bytes to = MatrixBytes(Translation(F(100), F(50)));
    move.insert(move.end(), to.begin(), to.end());
    NewTween(c, data, &move, 7);
    const Bytes spin = Big32s({0, 0x10000});
    NewTween(c, data, &spin, FourCharCode("spin"));
}

// An arch then a straight run: (0, 0), over (50, 100), to (100, 0), on to (160, 0).
void Path(AtomContainer c) {
    const Bytes stream = PathStream({{{0, 0}, {50, 100, false}, {100, 0}, {160, 0}}});
    NewTween(c, kAtomRoot, &stream);
}

// A 100 x 100 square leaning back into perspective.
void Polygon(AtomContainer c) {
    Bytes b;
    const double groups[3][8] = {{0, 0, 100, 0, 100, 100, 0, 100},
                                 {0, 0, 100, 0, 100, 100, 0, 100},
                                 {20, 0, 80, 0, 100, 100, 0, 100}};
    for (const auto& g : groups) {
        PutBig32(b, 4);
        for (double v : g) PutBig32(b, static_cast<uint32_t>(F(v)));
    }
    NewTween(c, kAtomRoot, &b);
}

// A quarter turn to start with, then one and a half turns more.
void Spin(AtomContainer c) {
    const Bytes b = Big32s({0x4000, 0x18000});
    NewTween(c, kAtomRoot, &b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tween_make_samples OUTPUT_FOLDER\n");
        return 2;
    }
    const struct {
        const char* name;
        void (*make)(AtomContainer);
    } samples[] = {{"list", List}, {"matrix", Matrix}, {"path", Path}, {"polygon", Polygon}, {"spin", Spin}};
    for (const auto& s : samples) {
        AtomContainer c = nullptr;
        if (AtomContainerNew(&c) != noErr) return 1;
        s.make(c);
        const std::string path = std::string(argv[1]) + "/" + s.name + ".atoms";
        if (!Write(path, c)) {
            std::fprintf(stderr, "tween_make_samples: cannot write %s\n", path.c_str());
            return 1;
        }
        AtomContainerFree(c);
    }
    return 0;
}
