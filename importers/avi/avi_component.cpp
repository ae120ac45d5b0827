// The AVI importer's request table and its small requests: open and close,
// the file import over the data-reference import, validation, the MIME
// list, load state, loaded time and the estimate of the time left.
#include <cstring>

#include "frame/frame_values.h"
#include "importers/avi/avi_import.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace avi {
namespace {

using namespace frame;
using State = AviImporterState;

constexpr uint32_t kTicksPerSecond = 60;

// Needs 12 readable bytes at b. Bytes 4 to 7, the RIFF length, are not compared, so a file with a
// wrong length still passes.
bool IsAviHeader(const uint8_t* b) { return LoadBE32(b) == kRiff && LoadBE32(b + 8) == kFormAvi; }

// The cleared record becomes the instance's storage, so pending flags, handles and tracks start at
// zero; ImportClose frees it. When the allocation fails without a recorded error, -108 is
// returned, so that a failed open is not taken for success.
ComponentResult ImportOpen(void*, ComponentInstance self) {
    auto* s = reinterpret_cast<State*>(PtrAllocClear(static_cast<Size>(sizeof(State))));
    if (s == nullptr) {
        const OSErr e = MemLastError();
        return e != 0 ? e : -108;
    }
    s->self = self;
    ComponentSetStorage(self, s);
    return 0;
}

// Null storage is accepted, because ImportOpen sets none when its allocation fails. The record
// goes last, since Release and the two index tables still work on its fields.
ComponentResult ImportClose(State* s, ComponentInstance) {
    if (s == nullptr) return 0;
    Release(*s);
    FreeIndexTable(&s->videoIndex);
    FreeIndexTable(&s->soundIndex);
    PtrFree(reinterpret_cast<Ptr>(s));
    return 0;
}

ComponentResult ImportVersion(void*) { return static_cast<ComponentResult>(kVersion); }

// Declared ahead of its body: kNegative needs its address, while the body needs kFrame, which is
// built from kNegative.
ComponentResult ImportCanDo(State* s, int16_t selector);

// Wraps the file in an alias and sends the load request to this same instance, so a file import
// goes on as a data-reference import. The alias lives just for that call and is freed whatever the
// result.
ComponentResult ImportFromFile(State* s, const FileSpec* file, Movie movie, Track target, Track* outTrack,
                               TimeValue time, TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    Handle alias = nullptr;
    if (OSErr e = AliasFromFileSpec(file, &alias); e != 0) return e;
    const ComponentResult r = MovieImporterLoadDataRef(s->self, alias, kDataRefAlias, movie, target, outTrack, time,
                                                       outDuration, inFlags, outFlags);
    HandleFree(alias);
    return r;
}

// Reads the first 12 bytes through a data handler of the reference.
bool ReadHeaderThrough(ComponentInstance handler, uint8_t* out) {
    return DataHandlerStartReading(handler) == 0 && DataHandlerReadAt(handler, out, 0, 12) == 0;
}

// A file that cannot be aliased, opened or read is no error: the result is still 0, and the
// verdict becomes 1 only after both header marks have matched.
ComponentResult ImportValidateFile(State* s, const FileSpec* file, Handle, uint8_t* outVerdict) {
    if (s == nullptr || outVerdict == nullptr) return ErrBadParameter;
    Handle alias = nullptr;
    if (file == nullptr || AliasFromFileSpec(file, &alias) != 0) return 0;
    ComponentInstance handler = ComponentInstance::None;
    uint8_t b[12];
    if (DataHandlerOpenForDataRef(alias, kDataRefAlias, nullptr, TimeBase::None, 1, &handler) == 0) {
        if (ReadHeaderThrough(handler, b) && IsAviHeader(b)) *outVerdict = 1;
        ComponentClose(handler);
    }
    HandleFree(alias);
    return 0;
}

ComponentResult ImportValidateDataRef(State* s, Handle dataRef, OSType type, uint8_t* outVerdict) {
    if (s == nullptr || outVerdict == nullptr) return ErrBadParameter;
    *outVerdict = 0;
    const Component c = DataHandlerFind(dataRef, type, 1);
    ComponentInstance handler = ComponentInstance::None;
    if (c == Component::None || ComponentOpen(c, &handler) != 0) return 0;
    uint8_t b[12];
    // Once opened, the handler is closed below whether or not it accepts the reference.
    if (DataHandlerUseDataRef(handler, dataRef) == 0) {
        DataHandlerSetReadWindow(handler, 1, 30, 600, 0, 0x7FFFFFFF);
        if (ReadHeaderThrough(handler, b) && IsAviHeader(b)) *outVerdict = 1;
    }
    ComponentClose(handler);
    return 0;
}

ComponentResult ImportGetMimeTypes(State* s, Handle* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    return ComponentGetResource(s->self, Code("mime"), kMimeResourceId, out);
}

ComponentResult ImportGetLoadState(State* s, int32_t* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    *out = kLoadStatePlayable;
    return 0;
}

ComponentResult ImportGetLoadedTime(State* s, TimeValue* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    *out = LoadedTime(*s);
    return 0;
}

// The answer is in ticks, 60 a second: movie time still to load, times ticks spent, divided by
// movie time gained. With a duration of 6000, 1500 loaded, 500 loaded at the start and 120 ticks
// elapsed, 4500 * 120 / 1000 gives 540 ticks, or 9 seconds.
ComponentResult ImportEstimateTimeLeft(State* s, TimeValueRecord* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    out->scale = kTicksPerSecond;
    out->base = 0;
    out->value = 0;
    // Without a placeholder track the estimate stays at 0 ticks.
    if (s->placeholderTrack == Track::None) return 0;
    const int64_t elapsed = int64_t{TicksNow()} - s->startTicks;
    const int64_t loaded = LoadedTime(*s);
    const int64_t gained = loaded - s->startLoadedTime;
    if (elapsed > 0 && gained > 0) {
        out->value = Int64ScaleByRatio(int64_t{MovieGetDuration(s->movie)} - loaded, elapsed, gained);
    } else {
        // No measurable progress gives no rate and could make the divisor zero, so the largest
        // 32-bit time stands for an unknown wait.
        out->value = 0x7FFFFFFF;
    }
    return 0;
}

// The table sizes 6 here and 28 below are repeated in kFrame and kRanges, and must change together
// with them.
constexpr auto kNegative = NegativeTable<6>({
    {ComponentRequestVersion, H<&ImportVersion>},
    {ComponentRequestCanDo, H<&ImportCanDo>},
    {ComponentRequestClose, H<&ImportClose>},
    {ComponentRequestOpen, H<&ImportOpen>},
});

constexpr auto kRange0 = RangeTable<28>(0x00, {
    {ImportRequestFromFile, H<&ImportFromFile>},
    {ImportRequestValidateFile, H<&ImportValidateFile>},
    {ImportRequestFromDataRef, H<&ImportDataRef>},
    {ImportRequestGetMimeTypes, H<&ImportGetMimeTypes>},
    {ImportRequestIdle, H<&ImportIdle>},
    {ImportRequestValidateDataRef, H<&ImportValidateDataRef>},
    {ImportRequestGetLoadState, H<&ImportGetLoadState>},
    {ImportRequestGetLoadedTime, H<&ImportGetLoadedTime>},
    {ImportRequestEstimateTimeLeft, H<&ImportEstimateTimeLeft>},
});

constexpr RequestRange kRanges[] = {{28, kRange0.data()}};

constexpr ComponentFrame kFrame{kNegative.data(), 6, kRanges, 1, 7, DelegateWord::None};
// Checked while compiling: a table edit that no longer agrees with the values recorded under this
// name stops the build.
static_assert(FrameMatchesValues(FrameValuesOf("EatAVIComponentDispatch"), kFrame));

// Answers from the same kFrame that the dispatcher uses, so a handler is added in one place.
ComponentResult ImportCanDo(State* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

}  // namespace
}  // namespace avi

ComponentResult EatAVIComponentDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(avi::kFrame, params, storage);
}
