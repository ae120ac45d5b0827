// The base image decompressor's prepare: prepare bands to the codec, the
// negotiation of the destination against what the codec named, and band
// setup with the per-band record.
//
// Negotiation: the destination's format code (its format field, or its
// pixel size when that is 0) must be one of the codec's PixelFormatList
// entries (0 ends the list) or its wanted pixel size; an indexed code and
// the grey code of the same bits (8 and 40, ...) count as one, since both
// are indices into the destination's colour table. A codec that names
// neither, or names only other formats, is refused with
// ErrCodecUnsupportedDestination: nothing between the codec and the
// destination converts pixel formats. The codec is given the destination
// with its format field filled (the pixel size when it was 0).
//
// The exact-2x offer (kCapabilityCodecDrawsExact2x) is made in the record
// before prepare bands, to codecs whose information claims their own 2x
// drawing; what the record says afterwards is what the frames do.
//
// Band setup is asked once in an instance's life, after its first
// successful prepare, and the private per-band record it sizes (zero-filled)
// is kept until close: a later prepare, for another destination too, runs
// prepare bands and the negotiation again but keeps the record, with its
// contents, because codecs key state to it from frame to frame.
#include <cstring>

#include "common/image_description.h"
#include "host/base_codec.h"
#include "host/base_codec_internal.h"
#include "host/current_destination.h"
#include "platform/memory.h"

namespace host::base_codec {
namespace {

// A private record larger than this is taken for a codec's mistake.
constexpr uint32_t kMaxBandRecordSize = 1u << 24;

bool SameLayout(PixelFormat offered, PixelFormat destination) {
    if (offered == destination) return true;
    const auto indexedOfGrey = [](PixelFormat grey, PixelFormat indexed) {
        return (grey == 33 || grey == 34 || grey == 36 || grey == 40) && indexed == grey - 32;
    };
    return indexedOfGrey(offered, destination) || indexedOfGrey(destination, offered);
}

bool ListOffers(Handle list, PixelFormat destination) {
    if (list == nullptr || *list == nullptr) return false;
    const Size count = HandleGetSize(list) / static_cast<Size>(sizeof(uint32_t));
    for (Size i = 0; i < count; ++i) {
        uint32_t code;
        std::memcpy(&code, *list + i * sizeof code, sizeof code);
        if (code == 0) break;
        if (SameLayout(code, destination)) return true;
    }
    return false;
}

bool DestinationOffered(const BaseCodecStorage& s, const PixelMapRecord& destination) {
    const PixelFormat format = FormatOf(destination);
    if (ListOffers(s.pixelFormatList, format)) return true;
    const int16_t wanted = s.capabilities.wantedPixelSize;
    return wanted > 0 && SameLayout(static_cast<PixelFormat>(wanted), format);
}

ComponentResult SetUpBands(BaseCodecStorage* s) {
    BandCodecSetupRecord setup{};
    ComponentResult r = ComponentSendRequest(TargetOf(*s), CodecRequestBandSetup, &setup);
    if (r != noErr) return r;
    if (setup.bandRecordSize > kMaxBandRecordSize) return ErrOutOfMemory;
    if (setup.bandRecordSize > 0) {
        void* record = PtrAllocClear(static_cast<Size>(setup.bandRecordSize));
        if (record == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
        s->bandRecord = record;
    }
    s->bandRecordSize = setup.bandRecordSize;
    s->bandSetupDone = true;
    return noErr;
}

// The codec's information says it has its own exact-2x drawing.
bool CodecInfoOffersDoubling(ComponentInstance codec) {
    CodecInfoRecord info{};
    return ComponentSendRequest(codec, CodecRequestGetInfo, &info) == noErr &&
           (info.flagWord40 & kCodecInfoDrawsDoubled) != 0;
}

}  // namespace

ComponentResult ReadImageSize(ImageFormatHandle description, int* width, int* height) {
    ImageFormatRecord record;
    if (OSErr err = ReadImageDescription(description, &record); err != noErr) return err;
    const int16_t w = record.width, h = record.height;
    if (w < 1 || h < 1) return ErrCodecBadData;
    *width = w;
    *height = h;
    return noErr;
}

bool NeedsPrepare(const BaseCodecStorage& s, const DecompressRequestRecord& request) {
    return !s.prepared || FormatOf(request.destination) != s.preparedFormat ||
           request.destination.pixelSize != s.preparedPixelSize ||
           ((request.matrixFlags & kMatrixFlagExact2x) != 0) != s.prepared2x;
}

ComponentResult PrepareBands(BaseCodecStorage* s, const DecompressRequestRecord& request) {
    s->prepared = false;
    if (ComponentResult r = CheckDestination(request.destination); r != noErr) return r;
    int width, height;
    if (ComponentResult r = ReadImageSize(request.imageDescription, &width, &height); r != noErr) return r;

    // The codec fills the base's own capability record, so that what it
    // answered stays as it was until the next prepare, whatever the caller
    // does with its copy.
    s->working = request;
    s->capabilities = {};
    if ((request.matrixFlags & kMatrixFlagExact2x) != 0 && CodecInfoOffersDoubling(TargetOf(*s))) {
        s->capabilities.flags = kCapabilityCodecDrawsExact2x;
    }
    s->pixelFormatList = nullptr;
    s->working.capabilities = &s->capabilities;
    s->working.pixelFormatList = nullptr;
    s->working.destination = WithFormatFilled(request.destination);
    {
        CurrentDestinationScope current(&s->working.destination);
        ComponentResult r = ComponentSendRequest(TargetOf(*s), CodecRequestPrepareBands, &s->working);
        if (r != noErr) return r;
    }
    s->pixelFormatList = s->working.pixelFormatList;
    if (!DestinationOffered(*s, request.destination)) return ErrCodecUnsupportedDestination;
    s->codecDraws2x = (s->capabilities.flags & kCapabilityCodecDrawsExact2x) != 0;

    if (!s->bandSetupDone) {
        if (ComponentResult r = SetUpBands(s); r != noErr) return r;
    }
    s->prepared = true;
    s->preparedFormat = FormatOf(request.destination);
    s->preparedPixelSize = request.destination.pixelSize;
    s->prepared2x = (request.matrixFlags & kMatrixFlagExact2x) != 0;
    return noErr;
}

ComponentResult BasePrepareDecompress(BaseCodecStorage* s, DecompressRequestRecord* request) {
    if (s == nullptr || request == nullptr) return ErrBadParameter;
    ComponentResult r = PrepareBands(s, *request);
    if (r != noErr) return r;
    // The caller sees what the codec answered.
    if (request->capabilities != nullptr) *request->capabilities = s->capabilities;
    request->pixelFormatList = s->pixelFormatList;
    return noErr;
}

}  // namespace host::base_codec
