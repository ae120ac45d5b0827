// The MPEG audio importer's request table and its small requests: open and
// close, the file and handle imports over the data-reference import, the
// MIME list, the data range, load state and time estimates, non-blocking
// reads and the 'eat ' properties.
#include <cstring>

#include "frame/frame_values.h"
#include "importers/mpeg/mp3_import.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace mp3import {
namespace {

using namespace frame;
using State = MpegImporterState;

// Answers the importer's small requests and routes the large ones. Imports from a handle or file,
// and file validation, wrap their input in a data reference and call back into the component,
// where ImportDataRef and ValidateDataRef take over. The other requests read or set fields of the
// state block that ImportOpen makes and ImportClose frees: setters leave the range, flags and
// properties there, and the progress requests compute their answers from its counters and tracks.
constexpr OSType kPropertyAllowLayer12 = FourCharCode("amop");
constexpr OSType kPropertyDescribeVariable = FourCharCode("pvc ");
constexpr OSType kPropertyDescribeFixed = FourCharCode("pfc ");
constexpr OSType kPropertyWave = FourCharCode("wave");
constexpr Size kWavePropertySize = 68;
constexpr uint32_t kPropertyReadWrite = 10;
constexpr uint32_t kPropertyWriteOnly = 2;
constexpr uint32_t kTicksPerSecond = 60;
constexpr uint8_t kVerdictYes = 128;

ComponentResult ImportOpen(void*, ComponentInstance self) {
    auto* s = reinterpret_cast<State*>(PtrAllocClear(static_cast<Size>(sizeof(State))));
    if (s == nullptr) {
        // A null block with no recorded memory error must still fail, or the open would report
        // success without storage.
        const OSErr e = MemLastError();
        return e != 0 ? e : ErrOutOfMemory;
    }
    s->self = self;
    // The pointer leads into the state block itself, so the block cannot be copied or moved
    // without setting buffer again. bufferSize has to change whenever buffer does.
    s->buffer = s->inlineBuffer;
    s->bufferSize = kDefaultBufferSize;
    s->readCallback = ReadAheadCompletion();
    ComponentSetStorage(self, s);
    return 0;
}

ComponentResult ImportClose(State* s, ComponentInstance) {
    if (s == nullptr) return 0;
    // Has to run before PtrFree, since it finds what to release through the state.
    FinishImportOnClose(*s);
    PtrFree(reinterpret_cast<Ptr>(s));
    return 0;
}

ComponentResult ImportVersion(void*) { return static_cast<ComponentResult>(kVersion); }

ComponentResult ImportCanDo(State* s, int16_t selector);

ComponentResult ImportFromHandle(State* s, Handle data, Movie movie, Track target, Track* outTrack, TimeValue time,
                                 TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    Handle ref = nullptr;
    if (OSErr e = DataRefFromHandle(data, &ref); e != 0) return e;
    // Set before the call, because the data-reference import runs inside it and would otherwise
    // start with the old value.
    s->allLocal = 1;
    const ComponentResult r = MovieImporterLoadDataRef(s->self, ref, kDataRefHandle, movie, target, outTrack, time,
                                                       outDuration, inFlags, outFlags);
    HandleFree(ref);
    return r;
}

ComponentResult ImportFromFile(State* s, const FileSpec* file, Movie movie, Track target, Track* outTrack,
                               TimeValue time, TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    Handle alias = nullptr;
    if (OSErr e = AliasFromFileSpec(file, &alias); e != 0) return e;
    s->allLocal = 1;
    const ComponentResult r = MovieImporterLoadDataRef(s->self, alias, kDataRefAlias, movie, target, outTrack,
                                                       time, outDuration, inFlags, outFlags);
    HandleFree(alias);
    return r;
}

// Validates the file or, when file is null, the data in the handle. The graded verdict is reduced
// to yes or no: only exactly 128 becomes 1, so 127 gives 0. The result code of the validation is
// returned beside it.
ComponentResult ImportValidateFile(State* s, const FileSpec* file, Handle data, uint8_t* outVerdict) {
    if (s == nullptr || outVerdict == nullptr) return ErrBadParameter;
    *outVerdict = 0;
    Handle ref = nullptr;
    OSType type = kDataRefAlias;
    OSErr e = 0;
    if (file != nullptr) {
        e = AliasFromFileSpec(file, &ref);
    } else {
        type = kDataRefHandle;
        e = DataRefFromHandle(data, &ref);
    }
    if (e != 0) return e;
    uint8_t verdict = 0;
    const ComponentResult r = MovieImporterValidateDataRef(s->self, ref, type, &verdict);
    HandleFree(ref);
    *outVerdict = verdict == kVerdictYes ? 1 : 0;
    return r;
}

ComponentResult ImportGetMimeTypes(State* s, Handle* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    return ComponentGetResource(s->self, FourCharCode("mime"), kResourceId, out);
}

// The parameters are unsigned and cannot be negative, so the sign test of the 64-bit form is not
// needed here.
ComponentResult ImportSetDataRange(State* s, uint32_t offset, uint32_t limit) {
    if (s == nullptr) return ErrBadParameter;
    s->rangeStart = offset;
    s->rangeLimit = limit;
    return 0;
}

ComponentResult ImportSetDataRange64(State* s, const int64_t* start, const int64_t* limit) {
    if (s == nullptr || start == nullptr || limit == nullptr) return ErrBadParameter;
    // Both values are tested before either is stored, so a refused call leaves the earlier range
    // whole.
    if (*start < 0 || *limit < 0) return ErrBadParameter;
    s->rangeStart = *start;
    s->rangeLimit = *limit;
    return 0;
}

// Only bytesLeft decides. On a newly opened instance it is still 0, so the answer is complete even
// before an import.
ComponentResult ImportGetLoadState(State* s, int32_t* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    *out = s->bytesLeft > 0 ? kLoadStatePlayable : kLoadStateComplete;
    return 0;
}

ComponentResult ImportGetLoadedTime(State* s, TimeValue* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    // The track may exist without belonging to a movie, so both are tested. If either is missing,
    // out keeps the caller's value and the result is still 0.
    if (s->track != Track::None && TrackGetMovie(s->track) != Movie::None) *out = TrackGetDuration(s->track);
    return 0;
}

// Projects the pace so far onto the rest, in ticks. With placeholderDuration 1000,
// durationInserted 400, startDuration 100 and 60 ticks gone, 300 units took 60 ticks, so the
// remaining 600 need 600 * 60 / 300 = 120 ticks, or 2 seconds at scale 60.
ComponentResult ImportEstimateTimeLeft(State* s, TimeValueRecord* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    out->scale = kTicksPerSecond;
    out->base = 0;
    out->value = 0;
    // Without a placeholder there is no total to measure against, and the estimate stays 0.
    if (s->placeholderTrack == Track::None || s->placeholderDuration == 0) return 0;
    // Both differences are widened to 64 bits first, so the subtraction cannot wrap at 32 bits.
    const int64_t elapsed = int64_t{TicksNow()} - s->startTicks;
    const int64_t loaded = int64_t{s->durationInserted} - s->startDuration;
    // loaded is the divisor and must not be 0, and with no time elapsed the estimate would be 0
    // although work remains. Until both have moved, the largest signed 32-bit value stands in for
    // an unknown time.
    if (elapsed >= 1 && loaded >= 1) {
        out->value = Int64ScaleByRatio(int64_t{s->placeholderDuration} - s->durationInserted, elapsed, loaded);
    } else {
        out->value = 0x7FFFFFFF;
    }
    return 0;
}

ComponentResult ImportSetNonBlocking(State* s, uint8_t value) {
    if (s == nullptr) return ErrBadParameter;
    s->nonBlocking = value;
    return 0;
}

ComponentResult ImportGetNonBlocking(State* s, uint8_t* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    *out = s->nonBlocking;
    return 0;
}

// Accepts the request and ignores the flags, so the caller gets success and nothing changes.
ComponentResult ImportSetMovieFlags(State* s, uint32_t) { return s == nullptr ? ErrBadParameter : 0; }

// The info, get and set requests share this test, so they agree on which properties are one-byte
// values.
bool IsBooleanProperty(OSType id) {
    return id == kPropertyAllowLayer12 || id == kPropertyDescribeVariable || id == kPropertyDescribeFixed;
}

// Each out pointer may be null. An unknown class or id returns before any of them is written.
ComponentResult ImportGetPropertyInfo(State* s, OSType propertyClass, OSType id, OSType* outType, Size* outSize,
                                      uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    if (propertyClass != kImportPropertyClass) return ErrUnknownProperty;
    OSType type = 0;
    Size size = 0;
    uint32_t flags = 0;
    if (IsBooleanProperty(id)) {
        type = FourCharCode("bool");
        size = 1;
        flags = kPropertyReadWrite;
    } else if (id == kPropertyWave) {
        type = FourCharCode("opaq");
        size = kWavePropertySize;
        flags = kPropertyWriteOnly;
    } else {
        return ErrUnknownProperty;
    }
    if (outType != nullptr) *outType = type;
    if (outSize != nullptr) *outSize = size;
    if (outFlags != nullptr) *outFlags = flags;
    return 0;
}

ComponentResult ImportGetProperty(State* s, OSType propertyClass, OSType id, Size size, void* value,
                                  Size* outSize) {
    if (s == nullptr) return ErrBadParameter;
    // The 'wave' property fails this test too, in line with the write-only flags reported for it.
    if (propertyClass != kImportPropertyClass || !IsBooleanProperty(id)) return ErrUnknownProperty;
    if (value == nullptr || size < 1) return ErrBadParameter;
    uint8_t v = 0;
    if (id == kPropertyAllowLayer12) v = s->allowLayer12;
    if (id == kPropertyDescribeVariable) v = s->describeVariable;
    // This property has no field of its own; it is the reverse of describeVariable. Setting it to
    // 1 stores 0 there, after which kPropertyDescribeVariable reads 0 and this one reads 1.
    if (id == kPropertyDescribeFixed) v = s->describeVariable ? 0 : 1;
    *static_cast<uint8_t*>(value) = v;
    if (outSize != nullptr) *outSize = 1;
    return 0;
}

// A 'wave' value: the 68-byte decompression atom list {frma atom, wave
// format atom, terminator}; a list that is not one of Layers I and II is
// left alone.
void TakeWaveProperty(State& s, const uint8_t* list, Size size) {
    // The 68 bytes are 12 for the first atom, 48 for the wave atom and 8 for the terminator.
    // Testing the size first keeps the reads below inside the list.
    if (size < kWavePropertySize) return;
    if (LoadBigEndian32(list) != 12) return;
    // The first atom's size was just checked to be 12, so the second starts at offset 12. Its
    // 8-byte header puts the record at offset 20.
    const uint8_t* atom = list + 12;
    if (LoadBigEndian32(atom) < 48) return;
    const uint8_t* record = atom + 8;
    // Atom sizes are big-endian, but the wave record is little-endian. The 22 at offset 16 is the
    // count of extra bytes after the 18-byte base record: 18 + 22 = 40, which is the 48-byte atom
    // less its header.
    if (LoadLittleEndian16(record) != kWaveTagLayer12 || LoadLittleEndian16(record + 16) != 22 || LoadLittleEndian16(record + 18) > 2) return;
    // Reached only when the tests above have passed, so a rejected list leaves an earlier record
    // and waveOverride as they were.
    s.wave = LoadWaveRecord(record);
    s.waveOverride = 1;
}

ComponentResult ImportSetProperty(State* s, OSType propertyClass, OSType id, Size size, const void* value) {
    if (s == nullptr) return ErrBadParameter;
    if (propertyClass != kImportPropertyClass) return ErrUnknownProperty;
    // A null or rejected list still returns 0, so the result does not tell the caller whether the
    // record was taken.
    if (id == kPropertyWave) {
        if (value != nullptr) TakeWaveProperty(*s, static_cast<const uint8_t*>(value), size);
        return 0;
    }
    if (!IsBooleanProperty(id)) return ErrUnknownProperty;
    if (value == nullptr || size < 1) return ErrBadParameter;
    const uint8_t v = *static_cast<const uint8_t*>(value);
    if (id == kPropertyAllowLayer12) s->allowLayer12 = v;
    if (id == kPropertyDescribeVariable) s->describeVariable = v;
    if (id == kPropertyDescribeFixed) s->describeVariable = v == 0 ? 1 : 0;
    return 0;
}

constexpr auto kNegative = NegativeTable<13>({
    {ComponentRequestSetProperty, H<&ImportSetProperty>},
    {ComponentRequestGetProperty, H<&ImportGetProperty>},
    {ComponentRequestGetPropertyInfo, H<&ImportGetPropertyInfo>},
    {ComponentRequestVersion, H<&ImportVersion>},
    {ComponentRequestCanDo, H<&ImportCanDo>},
    {ComponentRequestClose, H<&ImportClose>},
    {ComponentRequestOpen, H<&ImportOpen>},
});

// ImportDataRef, ImportIdle and ValidateDataRef are declared in mp3_import.h; the other handlers
// stand above.
constexpr auto kRange0 = RangeTable<32>(0x00, {
    {ImportRequestFromHandle, H<&ImportFromHandle>},
    {ImportRequestFromFile, H<&ImportFromFile>},
    {ImportRequestValidateFile, H<&ImportValidateFile>},
    {ImportRequestFromDataRef, H<&ImportDataRef>},
    {ImportRequestGetMimeTypes, H<&ImportGetMimeTypes>},
    {ImportRequestSetDataRange, H<&ImportSetDataRange>},
    {ImportRequestSetDataRange64, H<&ImportSetDataRange64>},
    {ImportRequestIdle, H<&ImportIdle>},
    {ImportRequestValidateDataRef, H<&ValidateDataRef>},
    {ImportRequestGetLoadState, H<&ImportGetLoadState>},
    {ImportRequestGetLoadedTime, H<&ImportGetLoadedTime>},
    {ImportRequestEstimateTimeLeft, H<&ImportEstimateTimeLeft>},
    {ImportRequestSetNonBlocking, H<&ImportSetNonBlocking>},
    {ImportRequestGetNonBlocking, H<&ImportGetNonBlocking>},
    {ImportRequestSetMovieFlags, H<&ImportSetMovieFlags>},
});

constexpr RequestRange kRanges[] = {{32, kRange0.data()}};

// The lengths 13 and 32 are written again here and in kRanges, so resizing a table means changing
// them as well. The assertion below compares the frame with the values for the exported name at
// compile time.
constexpr ComponentFrame kFrame{kNegative.data(), 13, kRanges, 1, 7, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("__mp3ImportComponentDispatch"), kFrame));

ComponentResult ImportCanDo(State* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

}  // namespace

// The exported function stands outside the namespace and reaches the request table through this
// call.
ComponentResult DispatchRequest(ComponentParameters* params, void* storage) {
    return FrameDispatch(kFrame, params, storage);
}

}  // namespace mp3import

ComponentResult Mp3ImportDispatch(ComponentParameters* params, void* storage) {
    return mp3import::DispatchRequest(params, storage);
}
