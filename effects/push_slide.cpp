// The Push and Slide effect: the second source moves into the picture over
// the first. Push moves both (the first is pushed out), Slide moves only the
// second; the component's own subtype picks the mode ('slid' is Slide). It
// opens generic effect playback as its base, asks for its sources as raw
// images of the destination's size and format, and copies their pixels
// into 16- and 32-bit destinations itself.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/byte_order.h"
#include "common/image_description.h"
#include "effects/effect_parameters.h"
#include "frame/codec_info.h"
#include "frame/frame_values.h"
#include "frame/shared_handlers.h"
#include "platform/effects.h"
#include "platform/fixmath.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

using namespace frame;
using namespace effects;

constexpr int16_t kPushSlideCodecInfoId = -19076;
// Any of these bits in a request's change flags makes BeginFrame take the destination again and
// forget the source seed.
constexpr uint32_t kRedoSourcesFlags = 0xA1C;
// Setup fills only the first 32 bytes: at most seven formats and a closing zero.
constexpr Size kFormatListBytes = 132;
constexpr OSType kPercent = FourCharCode("pcnt");
constexpr OSType kAngle = FourCharCode("angl");
constexpr OSType kFrom = FourCharCode("from");
constexpr OSType kData = FourCharCode("data");
// A type no description carries: the angle stays the one 'from' gave.
constexpr OSType kNoAngle = FourCharCode("zzzz");
constexpr AtomID kNoAngleId = 10000;
constexpr Fixed kDegrees90 = 90 * kFixedOne;
constexpr ComponentResult kDestinationNotDrawn = -1;

// BeginFrame sets source when the source seed changes. Render works out data and rowBytes anew on
// each call and leaves data null when the source has nothing to draw.
struct PushSlideSlot {
    DecompressSourceRecord* source;
    uint8_t* data;
    uint32_t rowBytes;
};

// FrameDelegate reads this record as an array of instance tokens and takes the third as the
// delegate, so words must stay at offset 0. Setup stores the size, BeginFrame the destination,
// slots and offsets, and Render draws from them.
struct PushSlideStorage {
    StorageWithTarget words;       // self, target, the effect player (the delegate)
    PushSlideSlot slots[2];
    uint8_t* firstPixel;           // of the destination rectangle
    uint32_t rowBytes;
    int32_t height;
    int32_t width;
    // Only Slide's offsets use it, though it is worked out for Push as well.
    Fixed distance;
    PixelFormat format;
    Handle formatList;
    uint32_t parametersRead;
    uint32_t lastFrameNumber;
    uint32_t lastEffectDuration;
    uint32_t lastSourceSeed;
    EffectParameterContext context;
    EffectParameter percent;
    int32_t x1, y1, x2, y2;        // where each source's top-left corner lies
    EffectParameter angle;
    // Default angle, from the last 'from' between 1 and 4. It is kept when the parameters are
    // disposed and read again.
    Fixed angleFromFrom;
    int16_t mode;                  // 0 push, 1 slide
    // Raised to 1 by Begin and lowered by Render, by Cancel or by a Begin that fails.
    int16_t busy;
};
static_assert(offsetof(PushSlideStorage, words) == 0);

bool IsListedFormat(PixelFormat f) {
    return f == kPixelDepth16 || f == kPixelDepth32 || f == kPixelFormatL555 || f == kPixelFormatL565 ||
           f == kPixelFormatBGRA || f == kPixelFormatABGR || f == kPixelFormatRGBA;
}

// The answer 0 for a format not listed makes Render draw nothing.
int BytesPerPixel(PixelFormat f) {
    if (f == kPixelDepth16 || f == kPixelFormatL555 || f == kPixelFormatL565) return 2;
    if (f == kPixelDepth32 || f == kPixelFormatBGRA || f == kPixelFormatABGR || f == kPixelFormatRGBA) return 4;
    return 0;
}

// True for a source that is an effect itself or has children. It is described anew at each source
// change, and its slot gets no source record.
bool IsNested(const EffectSourceRecord& r) { return r.effectType != 0 || r.firstChild != nullptr; }

void DisposeParameters(PushSlideStorage* s) {
    EffectDisposeParameter(&s->percent);
    EffectDisposeParameter(&s->angle);
    EffectDisposeParameterContext(&s->context);
}

// Builds the storage, then opens the base, then reads the component's own subtype. A failure at
// any step undoes the earlier ones, so a failed open leaves neither storage nor base behind.
ComponentResult PushSlideOpen(PushSlideStorage*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(PushSlideStorage));
    if (block == nullptr) return MemLastError();
    auto* s = new (block) PushSlideStorage{};
    ComponentSetStorage(self, s);
    s->words.self = self;
    s->words.target = self;
    s->formatList = HandleAllocClear(kFormatListBytes);
    OSErr err = s->formatList == nullptr ? MemLastError() : noErr;
    if (err == noErr) err = ComponentOpenDefaultOut(FourCharCode("imdc"), kEffectPlaybackSubType, &s->words.base);
    ComponentDescription own{};
    if (err == noErr) {
        SetTargetAndForward(&s->words, self);
        err = ComponentGetInfo(self, &own, nullptr, nullptr, nullptr);
        // Only this failure comes after the base was opened, so the base is closed here and not in
        // the shared cleanup below.
        if (err != noErr) ComponentClose(s->words.base);
    }
    if (err != noErr) {
        HandleFree(s->formatList);
        // The instance must not keep a pointer to the freed block; with null storage, Close
        // returns at once.
        ComponentSetStorage(self, nullptr);
        PtrFree(s);
        return err;
    }
    s->mode = own.componentSubType == FourCharCode("slid") ? 1 : 0;
    return noErr;
}

ComponentResult PushSlideClose(PushSlideStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    DisposeParameters(s);
    HandleFree(s->formatList);
    if (s->words.base != ComponentInstance::None) ComponentClose(s->words.base);
    PtrFree(s);
    return noErr;
}

// Declared early because the table of negative selectors names it, while its body needs the frame
// that is built from that table.
ComponentResult PushSlideCanDo(PushSlideStorage* s, int16_t selector);

ComponentResult PushSlideGetInfo(PushSlideStorage* s, CodecInfoRecord* info) {
    return CopyCodecInfoResource(s->words.self, kPushSlideCodecInfoId, info);
}

// Tells the caller which pixel formats to deliver and notes the size of the destination. A map
// with pixelFormat 0 is known by its depth instead.
ComponentResult PushSlideSetup(PushSlideStorage* s, DecompressRequestRecord* request) {
    if (request == nullptr || request->capabilities == nullptr) return ErrBadParameter;
    const PixelMapRecord& map = request->destination;
    const PixelFormat wanted = map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
    static constexpr uint32_t kEveryFormat[] = {kPixelFormatL555, kPixelFormatL565, kPixelFormatBGRA, kPixelFormatRGBA,
                                                kPixelFormatABGR, kPixelDepth16,    kPixelDepth32,    0};
    // A listed format is offered alone, with the zeros after it ending the list. Any other is
    // answered with all seven, to have the caller choose one that can be drawn.
    uint32_t list[8] = {wanted, 0};
    if (!IsListedFormat(wanted)) std::memcpy(list, kEveryFormat, sizeof list);
    std::memcpy(*s->formatList, list, sizeof list);
    request->capabilities->wantedPixelSize = 0;
    // The request only borrows the handle; the storage owns it until Close frees it.
    request->pixelFormatList = s->formatList;
    request->capabilities->flags |= 1;
    // Height and width are stored nowhere else, so Setup has to come before Begin, whose bounds
    // check, source descriptions and offsets all use them.
    s->height = request->destinationRect.bottom - request->destinationRect.top;
    s->width = request->destinationRect.right - request->destinationRect.left;
    return noErr;
}

// Has the source delivered as a raw image of the destination's size and
// format, unless its kept description already says so.
ComponentResult DescribeAsWanted(PushSlideStorage* s, EffectSourceRecord* record) {
    const uint32_t depth = PixelFormatBitsPerPixel(s->format);
    ImageFormatRecord kept;
    // A nested source skips this shortcut, so the request below is always sent for it.
    if (!IsNested(*record) && ReadImageDescription(record->keptDescription, &kept) == noErr) {
        // Either a raw image of equal depth or a codec type equal to the format itself will do.
        const bool sameFormat = (kept.codecType == kCodecTypeRaw && uint32_t(kept.depth) == depth) ||
                                kept.codecType == s->format;
        if (sameFormat && kept.width == s->width && kept.height == s->height) return noErr;
    }
    Handle description = HandleAllocClear(kImageFormatRecordSize);
    if (description == nullptr) return MemLastError();
    ImageFormatRecord wanted{};
    wanted.codecType = s->format;
    wanted.depth = static_cast<int16_t>(depth);
    wanted.width = static_cast<int16_t>(s->width);
    wanted.height = static_cast<int16_t>(s->height);
    wanted.colorTableId = -1;
    std::memcpy(*description, &wanted, sizeof wanted);
    // The request goes to the target, so that an instance using this one as its base can answer it
    // first.
    const ComponentInstance target = s->words.target != ComponentInstance::None ? s->words.target : s->words.self;
    const ComponentResult r = ComponentSendRequest(target, EffectRequestSetSourceDescription, record, description);
    // The description is freed here whether or not the request succeeded.
    HandleFree(description);
    return r;
}

// 'from' at the description's root: its first 4 bytes, or the number of
// its 'data' children when it has some. False when there is none to read.
bool ReadFrom(Handle description, uint32_t* out) {
    if (description == nullptr) return false;
    const Atom from = AtomFindChildByID(description, kAtomRoot, kFrom, 1, nullptr);
    if (from == 0) return false;
    // With children the count is the value: three 'data' children read as 3, which ReadParameters
    // turns into 180 degrees.
    const int16_t data = AtomCountChildrenOfType(description, from, kData);
    if (data > 0) {
        *out = static_cast<uint32_t>(data);
        return true;
    }
    uint8_t bytes[4];
    if (AtomCopyDataRange(description, from, 0, 4, bytes, nullptr) != noErr) return false;
    *out = LoadBigEndian32(bytes);
    return true;
}

// The smallest Fixed has no positive counterpart, so it becomes the largest instead of
// overflowing.
Fixed Magnitude(Fixed x) { return x == kFixedMin ? kFixedMax : (x < 0 ? -x : x); }

// How far the second source travels, in Fixed pixels.
void SetDistance(PushSlideStorage* s) {
    // With a changing angle no single edge distance fits, so the diagonal is used: moved that far
    // in any direction, the second source is clear of the rectangle.
    if (s->angle.tween != Tween::None) {
        const uint32_t squares = uint32_t(s->width) * uint32_t(s->width) + uint32_t(s->height) * uint32_t(s->height);
        // The root of a plain integer taken as a Fract comes out scaled by 32768, and doubling
        // makes it Fixed. For 320 by 240 the squares add up to 160000, the root is 400 * 32768,
        // and twice that is 400.0. The 64-bit product keeps the doubling from overflowing before
        // the limit is applied.
        s->distance = static_cast<Fixed>(std::min<int64_t>(2 * int64_t{FractSquareRoot(squares)}, kFixedMax));
        return;
    }
    int32_t angle = 0;
    EffectParameterWord(&s->angle, 0, &angle);
    Fract sine, cosine;
    FractSineCosine(angle, &sine, &cosine);
    const Fixed sin = FractToFixed(sine);
    const Fixed cos = FractToFixed(cosine);
    // Travel along the angle until the source is one full height away, or one full width when the
    // cosine lies within 1/16 of zero and dividing by it would give a huge distance. For 320 by
    // 240, angle 0 gives 240 and angle 90 gives 320.
    const Fixed d = (cos >= -0x1000 && cos <= 0x1000) ? FixedRatio(s->width << 16, sin) : FixedRatio(s->height << 16, cos);
    // The sign is dropped because SetOffsets takes the direction from the sine and cosine.
    s->distance = Magnitude(d);
}

// Reads the frame's parameters in a needed order: 'from' supplies the default for the angle, and
// the distance depends on the angle just read. Slide never looks at 'from'.
ComponentResult ReadParameters(PushSlideStorage* s, DecompressRequestRecord* request, const EffectFrameRecord& frame) {
    const TimeValue duration = static_cast<TimeValue>(frame.effectDuration);
    if (OSErr e = EffectMakeParameterContext(&s->context, request); e != noErr) return e;
    bool fromRead = false;
    if (s->mode == 0) {
        uint32_t from = 0;
        fromRead = ReadFrom(s->context.description, &from);
        // 1 to 4 become 0, 90, 180 and 270 degrees. Any other value leaves the earlier angle in
        // place.
        if (fromRead && from >= 1 && from <= 4) s->angleFromFrom = static_cast<Fixed>(from - 1) * kDegrees90;
    }
    if (OSErr e = EffectGetWordParameter(&s->context, &s->percent, kPercent, 1, 3, 0, uint32_t(kFixedOne), duration);
        e != noErr) {
        return e;
    }
    const uint32_t angle = static_cast<uint32_t>(s->angleFromFrom);
    // When 'from' was read, an 'angl' in the description must not override it, hence the type that
    // is never found.
    const OSErr e = fromRead ? EffectGetWordParameter(&s->context, &s->angle, kNoAngle, kNoAngleId, 3, angle, angle, duration)
                             : EffectGetWordParameter(&s->context, &s->angle, kAngle, 1, 3, angle, angle, duration);
    if (e != noErr) return e;
    SetDistance(s);
    return noErr;
}

// Rounds to the nearest whole pixel, halves upward: 1.5 gives 2 and -1.5 gives -1. The sum is
// 64-bit so that adding the half cannot overflow.
int32_t Round(Fixed x) { return static_cast<int16_t>((int64_t{x} + 0x8000) >> 16); }
// The share p of n pixels: 0.25 of 320 is 80.
int32_t Portion(Fixed p, int32_t n) { return Round(FixedMultiply(p, n << 16)); }

void SetOffsets(PushSlideStorage* s, Fixed p, Fixed angle) {
    const int32_t w = s->width, h = s->height;
    if (s->mode == 1) {
        Fract sine, cosine;
        FractSineCosine(angle, &sine, &cosine);
        // The remaining way shrinks to 0 as p reaches 1.0. With angle 0, height 240 and p 0.25, d
        // is 180 and y2 is -180, so the second source comes down from the top.
        const Fixed d = FixedMultiply(kFixedOne - p, s->distance);
        s->x1 = s->y1 = 0;
        s->x2 = Round(FixedMultiply(FractToFixed(sine), d));
        s->y2 = Round(FixedMultiply(-FractToFixed(cosine), d));
        return;
    }
    // Push handles only the four exact right angles. In each, both offsets use the same rounded
    // portion, so the sources stay exactly one width or height apart and no gap opens. At 90
    // degrees, width 320 and p 0.25, x1 is -80 and x2 is 240.
    switch (angle) {
        case 0: s->x1 = 0, s->y1 = Portion(p, h), s->x2 = 0, s->y2 = Portion(p, h) - h; break;
        case 90 * kFixedOne: s->x1 = -Portion(p, w), s->y1 = 0, s->x2 = w - Portion(p, w), s->y2 = 0; break;
        case 180 * kFixedOne: s->x1 = 0, s->y1 = -Portion(p, h), s->x2 = 0, s->y2 = h - Portion(p, h); break;
        case 270 * kFixedOne: s->x1 = Portion(p, w), s->y1 = 0, s->x2 = Portion(p, w) - w, s->y2 = 0; break;
        default: break;   // other angles keep the offsets of the last frame
    }
}

ComponentResult TakeDestination(PushSlideStorage* s, const DecompressRequestRecord& request) {
    const PixelMapRecord& map = request.destination;
    s->format = map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
    s->rowBytes = PixMapGetRowBytes(&map);
    // Checked on the map's depth, since the pixel offset below is counted in pixelSize / 8 bytes.
    if (map.pixelSize != 16 && map.pixelSize != 32) return kDestinationNotDrawn;
    const RectRecord& r = request.destinationRect;
    // The rectangle drawn must lie inside the map's pixels.
    if (map.baseAddress == nullptr || r.top < map.bounds.top || r.left < map.bounds.left ||
        r.top + s->height > map.bounds.bottom || r.left + s->width > map.bounds.right ||
        int64_t{map.bounds.right - map.bounds.left} * (map.pixelSize / 8) > s->rowBytes) {
        return kDestinationNotDrawn;
    }
    // Row and column are relative to the map's bounds, whose corner is where baseAddress points:
    // 10 pixels right of it at 32 bits is 40 bytes.
    s->firstPixel = map.baseAddress + ptrdiff_t(r.top - map.bounds.top) * s->rowBytes +
                    ptrdiff_t(r.left - map.bounds.left) * (map.pixelSize / 8);
    return noErr;
}

// Brings destination, source slots, parameters and offsets up to date, redoing only what changed
// since the last frame.
ComponentResult BeginFrame(PushSlideStorage* s, DecompressRequestRecord* request, EffectFrameRecord* frame) {
    ComponentResult result = noErr;
    if ((request->changeFlags & kRedoSourcesFlags) != 0) {
        // The sources were described for the old size and format, so forgetting the seed has them
        // described again below.
        s->lastSourceSeed = 0;
        result = TakeDestination(s, *request);
    }
    if (request->sourceChangeSeed != s->lastSourceSeed) {
        if (result != noErr) return result;
        // A slot left from an earlier description must not be drawn.
        s->slots[0] = s->slots[1] = PushSlideSlot{};
        EffectSourceRecord* record = frame->firstSource;
        // Only the first two sources count; a missing one leaves its slot empty.
        for (int i = 0; i < 2 && record != nullptr; ++i, record = record->next) {
            if (ComponentResult r = DescribeAsWanted(s, record); r != noErr) return r;
            s->slots[i].source = IsNested(*record) ? nullptr : record->source;
        }
        // Stored only once the sources are described, so a failure above makes the next frame try
        // again.
        s->lastSourceSeed = request->sourceChangeSeed;
    }
    if (result != noErr) return result;
    // Parameters are read once for a frame number and duration; further calls for the same pair
    // only evaluate them at a new time.
    if (frame->frameNumber != s->lastFrameNumber || frame->effectDuration != s->lastEffectDuration) {
        DisposeParameters(s);
        s->parametersRead = 0;
        s->lastFrameNumber = frame->frameNumber;
        s->lastEffectDuration = frame->effectDuration;
    }
    if (s->parametersRead == 0) {
        if (ComponentResult r = ReadParameters(s, request, *frame); r != noErr) return r;
        s->parametersRead = 1;
    }
    const TimeValue elapsed = static_cast<TimeValue>(static_cast<uint32_t>(frame->frameTime - frame->effectStart));
    int32_t p = 0, angle = 0;
    if (ComponentResult r = EffectParameterWord(&s->percent, elapsed, &p); r != noErr) return r;
    if (ComponentResult r = EffectParameterWord(&s->angle, elapsed, &angle); r != noErr) return r;
    SetOffsets(s, p, angle);
    return noErr;
}

ComponentResult PushSlideBegin(PushSlideStorage* s, DecompressRequestRecord* request, EffectFrameRecord* frame) {
    if (request == nullptr || frame == nullptr) return ErrBadParameter;
    // Counts one frame at most, so a second Begin before Render or Cancel does not raise it
    // further.
    if (s->busy < 1) {
        s->busy += 1;
        frame->taken = 1;
    }
    const ComponentResult result = BeginFrame(s, request, frame);
    const bool tweened = s->context.tweened != 0;
    request->effectByte190 = tweened ? 1 : 0;
    request->effectByte192 = tweened ? 0 : 1;
    if (result != noErr) s->busy -= 1;
    return result;
}

// Copies the rows of one source that land in the destination.
void DrawSource(const PushSlideStorage& s, const PushSlideSlot& slot, int32_t x0, int32_t y0, int bytes) {
    // Clips the shifted source to the destination. With width 320 and x0 -80, columns 0 to 239 are
    // filled from source columns 80 to 319.
    const int32_t xs = std::max(0, x0), xe = std::min(s.width, x0 + s.width);
    const int32_t ys = std::max(0, y0), ye = std::min(s.height, y0 + s.height);
    // Rows need no such test, as the loop does not run when ys is not below ye.
    if (xs >= xe) return;
    for (int32_t y = ys; y < ye; ++y) {
        std::memcpy(s.firstPixel + size_t(y) * s.rowBytes + size_t(xs) * bytes,
                    slot.data + size_t(y - y0) * slot.rowBytes + size_t(xs - x0) * bytes, size_t(xe - xs) * bytes);
    }
}

ComponentResult PushSlideRender(PushSlideStorage* s, EffectFrameRecord*) {
    s->busy -= 1;
    const int bytes = BytesPerPixel(s->format);
    if (s->width <= 0 || s->height <= 0 || bytes == 0 || s->firstPixel == nullptr) return noErr;
    // Computed in 64 bits so that a large size cannot wrap and let a short source pass.
    const uint64_t needed = uint64_t(s->width) * uint64_t(s->height) * uint64_t(bytes);
    for (PushSlideSlot& slot : s->slots) {
        // Cleared first, so a source that fails the checks is skipped and last frame's pointer is
        // not used.
        slot.data = nullptr;
        const DecompressSourceRecord* source = slot.source;
        if (source == nullptr || source->data == nullptr ||
            source->data == reinterpret_cast<const uint8_t*>(intptr_t{-1}) || source->dataSize < needed) {
            continue;
        }
        slot.data = source->data;
        // Row length comes from the data size, which allows for padded rows: 311040 bytes over 240
        // rows give 1296. As dataSize is at least needed, a row is never shorter than the width.
        slot.rowBytes = source->dataSize / uint32_t(s->height);
    }
    // The second source lies over the first; pixels neither covers are left.
    if (s->slots[0].data != nullptr) DrawSource(*s, s->slots[0], s->x1, s->y1, bytes);
    if (s->slots[1].data != nullptr) DrawSource(*s, s->slots[1], s->x2, s->y2, bytes);
    return noErr;
}

ComponentResult PushSlideCancel(PushSlideStorage* s, EffectFrameRecord*) {
    s->busy -= 1;
    return noErr;
}

// The answer is a constant 15.0, whatever the request passes.
ComponentResult PushSlideGetSpeed(PushSlideStorage*, uint32_t, Fixed* out) {
    if (out != nullptr) *out = 15 * kFixedOne;
    return noErr;
}

// Covers selectors -8 to -1. Those not named here go to the base through the forward fill, as in
// the two tables below.
constexpr auto kPushSlideNegative = NegativeTable<8>(
    {
        {ComponentRequestOpen, H<&PushSlideOpen>},
        {ComponentRequestClose, H<&PushSlideClose>},
        {ComponentRequestCanDo, H<&PushSlideCanDo>},
        {ComponentRequestVersion, H<&VectorAndEffectVersion>},
        {ComponentRequestSetTarget, H<&SetTargetAndForward>},
    },
    kForward);

constexpr auto kPushSlideRange0 = RangeTable<0x1C>(0, {{CodecRequestGetInfo, H<&PushSlideGetInfo>}}, kForward);

constexpr auto kPushSlideRange3 = RangeTable<6>(0x300,
                                                {
                                                    {EffectRequestSetUp, H<&PushSlideSetup>},
                                                    {EffectRequestBeginFrame, H<&PushSlideBegin>},
                                                    {EffectRequestRenderFrame, H<&PushSlideRender>},
                                                    {EffectRequestCancelFrame, H<&PushSlideCancel>},
                                                    {EffectRequestGetSpeed, H<&PushSlideGetSpeed>},
                                                },
                                                kForward);

// The position is the selector's high byte, so the two empty ranges must stay to keep 0x300 at
// index 3. Their selectors count as unlisted and are forwarded.
constexpr RequestRange kPushSlideRanges[] = {
    {static_cast<int16_t>(kPushSlideRange0.size()), kPushSlideRange0.data()},
    {0, nullptr},
    {0, nullptr},
    {static_cast<int16_t>(kPushSlideRange3.size()), kPushSlideRange3.data()},
};

// Four ranges of 256 selectors, with the base in the third storage word as delegate.
constexpr ComponentFrame kPushSlideFrame{kPushSlideNegative.data(), 8, kPushSlideRanges, 4, 8, DelegateWord::Third};
static_assert(FrameMatchesValues(FrameValuesOf("PushSlideComponentDispatch"), kPushSlideFrame));

ComponentResult PushSlideCanDo(PushSlideStorage* s, int16_t selector) { return FrameCanDo(kPushSlideFrame, s, selector); }

}  // namespace

VMK_EXPORT ComponentResult PushSlideComponentDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kPushSlideFrame, params, storage);
}
