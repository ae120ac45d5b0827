// Path tween evaluations per second on a path of 100 segments (lines and
// quadratics in turn), run through the framework's tween services as the
// framework runs a tween: each evaluation asks the path codec for the point
// and tangent at a fraction of the arc length.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/atoms.h"
#include "platform/tween.h"
#include "tests/support/library_components.h"

namespace {

void RegisterOnce() { testsupport::RequireLibraryComponents(); }

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// A stream with one open contour of `segments` segments: even ones arch
// over an off-curve point, odd ones are straight.
std::vector<uint8_t> ZigzagStream(int segments) {
    struct P {
        int x, y;
        bool on;
    };
    std::vector<P> points{{0, 0, true}};
    for (int i = 0; i < segments; ++i) {
        const int x = (i + 1) * 20;
        if (i % 2 == 0) points.push_back({x - 10, (i % 4 == 0) ? 30 : -30, false});
        points.push_back({x, (i % 3) * 5, true});
    }
    std::vector<uint8_t> path;
    Put32(path, 1);
    Put32(path, static_cast<uint32_t>(points.size()));
    std::vector<uint32_t> bits((points.size() + 31) / 32, 0);
    for (size_t i = 0; i < points.size(); ++i) {
        if (!points[i].on) bits[i / 32] |= 0x80000000u >> (i % 32);
    }
    for (uint32_t w : bits) Put32(path, w);
    for (const P& p : points) {
        Put32(path, static_cast<uint32_t>(p.x << 16));
        Put32(path, static_cast<uint32_t>(p.y << 16));
    }
    std::vector<uint8_t> stream;
    Put32(stream, static_cast<uint32_t>(path.size() + 8));
    Put32(stream, FourCharCode("path"));
    stream.insert(stream.end(), path.begin(), path.end());
    Put32(stream, 0);
    Put32(stream, FourCharCode("zero"));
    return stream;
}

OSErr Discard(TweenEvalRecord*, const void* value, uint32_t, uint32_t, Handle, void*, uintptr_t, uintptr_t) {
    benchmark::DoNotOptimize(value);
    return noErr;
}

void PathTweenEvaluations(benchmark::State& state, OSType subtype) {
    RegisterOnce();
    AtomContainer c = nullptr;
    AtomContainerNew(&c);
    Atom tween = 0;
    AtomInsertChild(c, kAtomRoot, kTweenAtomType, 0, 0, 0, nullptr, &tween);
    const uint8_t type[4] = {uint8_t(subtype >> 24), uint8_t(subtype >> 16), uint8_t(subtype >> 8), uint8_t(subtype)};
    AtomInsertChild(c, tween, kTweenTypeAtomType, 0, 0, 4, type, nullptr);
    const std::vector<uint8_t> stream = ZigzagStream(100);
    AtomInsertChild(c, tween, kTweenDataAtomType, 0, 0, static_cast<Size>(stream.size()), stream.data(), nullptr);
    Tween t = Tween::None;
    if (TweenNew(&t, c, tween, 0x10000) != noErr) {
        state.SkipWithError("the path tween was refused");
        AtomContainerFree(c);
        return;
    }
    TimeValue offset = 0;
    for (auto _ : state) {
        TweenEvalRecord record{};
        record.version = 1;
        TweenRun(t, offset, nullptr, nullptr, &Discard, &record);
        offset = (offset + 0x0FFF) & 0xFFFF;
    }
    state.SetItemsProcessed(state.iterations());
    TweenDispose(t);
    AtomContainerFree(c);
}
// A matrix turning with the path, the bare point, and y as a function of x.
BENCHMARK_CAPTURE(PathTweenEvaluations, turning_matrix, FourCharCode("vzmr"));
BENCHMARK_CAPTURE(PathTweenEvaluations, point, FourCharCode("vzfp"));
BENCHMARK_CAPTURE(PathTweenEvaluations, y_of_x, FourCharCode("vzxy"));

}  // namespace
