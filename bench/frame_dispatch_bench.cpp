// Cost of one request through the frame: the direct handler call as the
// baseline, the frame's dispatch alone, and a request sent through the
// framework's component services.
#include <benchmark/benchmark.h>

#include "frame/frame.h"
#include "host/component_registry.h"

namespace {

using namespace frame;

// Times one small addition at three depths: as a direct call, through FrameDispatch with a
// parameter record filled by hand, and as request 3 to an opened component. The constant tables
// route request 3 to AddHandler, and Entry dispatches through the same kFrame, so the last two
// figures differ by the component services around the dispatch.
ComponentResult AddHandler(void*, int32_t a, int32_t b) { return a + b; }

constexpr auto kNegative = NegativeTable<4>({{-1, kAnswerZero}, {-2, kAnswerZero}});
constexpr auto kRange = RangeTable<4>(0, {{3, H<&AddHandler>}});
constexpr RequestRange kRanges[1] = {{4, kRange.data()}};
constexpr ComponentFrame kFrame{kNegative.data(), 4, kRanges, 1, 8, DelegateWord::None};

ComponentResult Entry(ComponentParameters* p, void* storage) { return FrameDispatch(kFrame, p, storage); }

void DirectCall(benchmark::State& state) {
    int32_t a = 1;
    for (auto _ : state) {
        // Makes the value of a unknown to the compiler, which could otherwise fold the sum into a
        // constant.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(AddHandler(nullptr, a, 2));
    }
}
BENCHMARK(DirectCall);

void FrameDispatchOnly(benchmark::State& state) {
    ComponentParameters p{};
    p.what = 3;
    // Two 32-bit arguments of four bytes each.
    p.paramSize = 8;
    p.params[0] = 1;
    p.params[1] = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(FrameDispatch(kFrame, &p, nullptr));
    }
}
BENCHMARK(FrameDispatchOnly);

void RequestThroughComponentServices(benchmark::State& state) {
    host::ComponentRegistration r;
    r.description = {FourCharCode("bnch"), FourCharCode("add "), 0, 0, 0};
    r.entry = &Entry;
    Component c = host::RegisterComponent(r);
    ComponentInstance ci{};
    if (ComponentOpen(c, &ci) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ComponentSendRequest(ci, 3, 1, 2));
    // The instance is closed before its component is unregistered.
    ComponentClose(ci);
    host::UnregisterComponent(c);
}
BENCHMARK(RequestThroughComponentServices);

}  // namespace
