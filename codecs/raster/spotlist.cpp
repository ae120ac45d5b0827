// The Spotlist component: an empty component that can be opened, closed,
// asked its version and asked what it can do, and answers nothing else. It
// keeps no storage and has no delegate.
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"

namespace {

using namespace frame;

ComponentResult SpotlistCanDo(void* storage, int16_t selector);
ComponentResult SpotlistVersion(void*) { return 0x0001000A; }

constexpr auto kSpotlistNegative = NegativeTable<6>({
    {ComponentRequestOpen, H<&AnswerZero>},
    {ComponentRequestClose, H<&AnswerZero>},
    {ComponentRequestCanDo, H<&SpotlistCanDo>},
    {ComponentRequestVersion, H<&SpotlistVersion>},
});

constexpr ComponentFrame kSpotlistFrame{kSpotlistNegative.data(), 6, nullptr, 0, 7, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("SpotlistComponentDispatch"), kSpotlistFrame));

ComponentResult SpotlistCanDo(void* storage, int16_t selector) {
    return FrameCanDo(kSpotlistFrame, storage, selector);
}

}  // namespace

VMK_EXPORT ComponentResult SpotlistComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kSpotlistFrame, params, storage);
}
