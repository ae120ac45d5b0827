// The framework's blend blitter 'blit'/'blnd': blends two sources into a
// destination at a level from 0 (the first source) to 255 (the second).
//
// Every channel of the destination's format is blended on its own bits:
// (a x (255 - level) + b x level) / 255, truncated, for the 5- and 6-bit
// channels of the 16-bit formats as for the bytes of the 32-bit ones (the
// unused top bit of 5-5-5 pixels is written 0). The sources are the 'raw '
// images their side-data entries hold at the time of the blend (data +24,
// description +28, size +44), converted to the destination's format when
// they are in another one; a source pixel (x, y) lands on the destination
// rectangle's pixel (left + x, top + y). Where a source is none, or has no
// pixel for a destination pixel, the destination's pixel takes its place.
//
// Requests: 0 set up (names the destination's format as the one it draws,
// -8972 for another), 1 set source (index 0 or 1, the effect source record
// or 0; a test hook makes it answer 1, "not now"), 2 set destination (pixel
// map and rectangle), 3 blend, 0x80 set level (kept within 0 .. 255).
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/byte_order.h"
#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/effect_hooks.h"
#include "host/effect_formats.h"
#include "host/pixel_convert.h"
#include "platform/effects.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace host {
namespace {

using namespace frame;
using namespace effect_formats;

int g_notNow = 0;

struct BlitterStorage {
    ComponentInstance self;
    ComponentInstance target;
    DecompressSourceRecord* sources[2];
    bool haveDestination;
    PixelMapRecord destination;
    RectRecord rect;
    int32_t level;
    Handle formatList;
    std::vector<uint8_t> rows[2];
};

PixelFormat FormatOf(const PixelMapRecord& map) {
    return map.pixelFormat != 0 ? map.pixelFormat : static_cast<PixelFormat>(map.pixelSize);
}

ComponentResult BlitterOpen(BlitterStorage*, ComponentInstance self) {
    void* block = PtrAllocClear(sizeof(BlitterStorage));
    if (block == nullptr) return MemLastError();
    auto* s = new (block) BlitterStorage{};
    s->self = self;
    s->target = self;
    ComponentSetStorage(self, s);
    return noErr;
}

ComponentResult BlitterClose(BlitterStorage* s, ComponentInstance) {
    if (s == nullptr) return noErr;
    HandleFree(s->formatList);
    s->~BlitterStorage();
    PtrFree(s);
    return noErr;
}

ComponentResult BlitterSetTarget(BlitterStorage* s, ComponentInstance target) {
    s->target = target;
    return noErr;
}

ComponentResult BlitterSetUpRequest(BlitterStorage* s, DecompressRequestRecord* request) {
    if (request == nullptr) return ErrBadParameter;
    const PixelFormat format = FormatOf(request->destination);
    if (!IsEffectFormat(format)) return ErrCodecUnsupportedDestination;
    if (s->formatList == nullptr) {
        s->formatList = HandleAllocClear(2 * sizeof(uint32_t));
        if (s->formatList == nullptr) return MemLastError();
    }
    const uint32_t list[2] = {format, 0};
    std::memcpy(*s->formatList, list, sizeof list);
    request->pixelFormatList = s->formatList;
    return noErr;
}

ComponentResult BlitterSetSource(BlitterStorage* s, int32_t index, EffectSourceRecord* record) {
    if (index != 0 && index != 1) return ErrBadParameter;
    if (g_notNow > 0) {
        --g_notNow;
        return 1;
    }
    if (record == nullptr) {
        s->sources[index] = nullptr;
        return noErr;
    }
    if (record->effectType != 0 || record->source == nullptr) return ErrBadParameter;
    s->sources[index] = record->source;
    return noErr;
}

ComponentResult BlitterSetDestination(BlitterStorage* s, PixelMapRecord* map, RectRecord* rect) {
    if (map == nullptr || rect == nullptr) return ErrBadParameter;
    s->destination = *map;
    s->rect = *rect;
    s->haveDestination = true;
    return noErr;
}

ComponentResult BlitterSetLevel(BlitterStorage* s, int32_t level) {
    s->level = std::clamp<int32_t>(level, 0, 255);
    return noErr;
}

// A source's pixels as the blend reads them.
struct SourceImage {
    const uint8_t* data = nullptr;
    uint32_t rowBytes = 0;
    PixelFormat format = 0;
    int width = 0, height = 0;
};

ComponentResult ReadSource(const DecompressSourceRecord* source, SourceImage* out) {
    *out = {};
    if (source == nullptr) return noErr;
    const uint8_t* data = source->data;
    if (data == nullptr || data == reinterpret_cast<const uint8_t*>(intptr_t{-1})) return noErr;
    SourceImage image;
    if (!RawFormatOfDescription(source->description, &image.format, &image.width, &image.height)) {
        return ErrCodecUnsupportedDestination;
    }
    image.rowBytes = source->dataSize / static_cast<uint32_t>(image.height);
    if (image.rowBytes < uint32_t(image.width) * BytesPerPixel(image.format)) return ErrCodecBadData;
    image.data = data;
    *out = image;
    return noErr;
}

// Row y of the destination rectangle from the source, in the destination's
// format, over the destination's own pixels where the source has none.
void SourceRow(const SourceImage& image, int y, const uint8_t* destinationRow, int x0, int width,
               PixelFormat format, uint8_t* out) {
    const int bytes = BytesPerPixel(format);
    std::memcpy(out, destinationRow, size_t(width) * bytes);
    if (image.data == nullptr || y < 0 || y >= image.height || x0 >= image.width) return;
    const int count = std::min(width, image.width - x0);
    ConvertDirectPixels(image.data + size_t(y) * image.rowBytes + size_t(x0) * BytesPerPixel(image.format), 0,
                        image.format, out, 0, format, count, 1);
}

// Four-byte formats hold one 8-bit channel a byte, so their blend is the
// same for every byte whatever the channel order.
void BlendBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t count, uint32_t level) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((a[i] * (255 - level) + b[i] * level) / 255);
}

// One channel field of two 16-bit pixels blended. The sum is at most
// 63 x 255, so it fits 16 bits; x / 255 is (x + (x >> 8) + 1) >> 8 for every
// 16-bit x but 65535.
template <int kShift, int kBits>
inline uint16_t BlendField(uint32_t pa, uint32_t pb, uint32_t keep, uint32_t take) {
    constexpr uint32_t kMask = (1u << kBits) - 1;
    const uint32_t sum = (pa >> kShift & kMask) * keep + (pb >> kShift & kMask) * take;
    return static_cast<uint16_t>(((sum + (sum >> 8) + 1) >> 8) << kShift);
}

#if defined(__SSE2__)
// The same for eight pixels in 16-bit lanes.
template <int kShift, int kBits>
inline __m128i BlendField8(__m128i pa, __m128i pb, __m128i keep, __m128i take) {
    const __m128i mask = _mm_set1_epi16((1 << kBits) - 1);
    const __m128i ca = _mm_and_si128(_mm_srli_epi16(pa, kShift), mask);
    const __m128i cb = _mm_and_si128(_mm_srli_epi16(pb, kShift), mask);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(ca, keep), _mm_mullo_epi16(cb, take));
    const __m128i quotient =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, _mm_srli_epi16(sum, 8)), _mm_set1_epi16(1)), 8);
    return _mm_slli_epi16(quotient, kShift);
}

inline __m128i SwapBytes16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
#endif

// Two-byte pixels, big-endian ('16', 5-5-5) or little-endian ('L555',
// 'L565'), chosen once a row rather than a pixel, with their fields known
// to the compiler; each channel field is blended, the top bit of 5-5-5
// pixels written 0. Eight pixels at a time where the machine can.
template <bool kBigEndian, bool k565>
void BlendRow16(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, uint32_t level) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(255 - level));
    const __m128i take = _mm_set1_epi16(static_cast<int16_t>(level));
    for (; x + 8 <= width; x += 8) {
        __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * size_t(x)));
        __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * size_t(x)));
        if constexpr (kBigEndian) pa = SwapBytes16(pa), pb = SwapBytes16(pb);
        __m128i blended;
        if constexpr (k565) {
            blended = _mm_or_si128(_mm_or_si128(BlendField8<11, 5>(pa, pb, keep, take), BlendField8<5, 6>(pa, pb, keep, take)),
                                   BlendField8<0, 5>(pa, pb, keep, take));
        } else {
            blended = _mm_or_si128(_mm_or_si128(BlendField8<10, 5>(pa, pb, keep, take), BlendField8<5, 5>(pa, pb, keep, take)),
                                   BlendField8<0, 5>(pa, pb, keep, take));
        }
        if constexpr (kBigEndian) blended = SwapBytes16(blended);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * size_t(x)), blended);
    }
#endif
    const auto load = [](const uint8_t* p) -> uint32_t {
        return kBigEndian ? LoadBigEndian16(p) : LoadLittleEndian16(p);
    };
    const uint32_t keep1 = 255 - level, take1 = level;
    for (; x < width; ++x) {
        const uint32_t pa = load(a + 2 * size_t(x));
        const uint32_t pb = load(b + 2 * size_t(x));
        uint16_t blended;
        if constexpr (k565) {
            blended = BlendField<11, 5>(pa, pb, keep1, take1) | BlendField<5, 6>(pa, pb, keep1, take1) |
                      BlendField<0, 5>(pa, pb, keep1, take1);
        } else {
            blended = BlendField<10, 5>(pa, pb, keep1, take1) | BlendField<5, 5>(pa, pb, keep1, take1) |
                      BlendField<0, 5>(pa, pb, keep1, take1);
        }
        if constexpr (kBigEndian) {
            StoreBigEndian16(out + 2 * size_t(x), blended);
        } else {
            StoreLittleEndian16(out + 2 * size_t(x), blended);
        }
    }
}

ComponentResult BlitterBlend(BlitterStorage* s) {
    if (!s->haveDestination) return ErrBadParameter;
    const PixelMapRecord& map = s->destination;
    const PixelFormat format = FormatOf(map);
    const int bytes = BytesPerPixel(format);
    if (bytes == 0 || map.pixelSize != bytes * 8) return ErrCodecUnsupportedDestination;
    if (map.baseAddress == nullptr) return ErrBadParameter;
    SourceImage images[2];
    for (int i = 0; i < 2; ++i) {
        if (ComponentResult r = ReadSource(s->sources[i], &images[i]); r != noErr) return r;
    }
    RectRecord area;
    if (!RectIntersect(&s->rect, &map.bounds, &area)) return noErr;
    const uint32_t rowBytes = PixMapGetRowBytes(&map);
    const int width = area.right - area.left;
    for (auto& row : s->rows) row.resize(size_t(width) * bytes);
    const uint32_t level = static_cast<uint32_t>(s->level);
    const int x0 = area.left - s->rect.left;
    for (int y = area.top; y < area.bottom; ++y) {
        uint8_t* out = map.baseAddress + size_t(y - map.bounds.top) * rowBytes +
                       size_t(area.left - map.bounds.left) * bytes;
        const int sourceY = y - s->rect.top;
        SourceRow(images[0], sourceY, out, x0, width, format, s->rows[0].data());
        SourceRow(images[1], sourceY, out, x0, width, format, s->rows[1].data());
        const uint8_t* a = s->rows[0].data();
        const uint8_t* b = s->rows[1].data();
        if (bytes == 4) {
            BlendBytes(a, b, out, size_t(width) * 4, level);
        } else if (format == kPixelDepth16) {
            BlendRow16<true, false>(a, b, out, width, level);
        } else if (format == kPixelFormatL565) {
            BlendRow16<false, true>(a, b, out, width, level);
        } else {
            BlendRow16<false, false>(a, b, out, width, level);
        }
    }
    return noErr;
}

ComponentResult BlitterCanDo(BlitterStorage* s, int16_t selector);

constexpr auto kBlitterNegative = NegativeTable<6>({
    {ComponentRequestOpen, H<&BlitterOpen>},
    {ComponentRequestClose, H<&BlitterClose>},
    {ComponentRequestCanDo, H<&BlitterCanDo>},
    {ComponentRequestSetTarget, H<&BlitterSetTarget>},
});

constexpr auto kBlitterRange0 = RangeTable<0x81>(0, {
    {BlitterRequestSetUp, H<&BlitterSetUpRequest>},
    {BlitterRequestSetSource, H<&BlitterSetSource>},
    {BlitterRequestSetDestination, H<&BlitterSetDestination>},
    {BlitterRequestBlend, H<&BlitterBlend>},
    {BlitterRequestSetLevel, H<&BlitterSetLevel>},
});

constexpr RequestRange kBlitterRanges[] = {{0x81, kBlitterRange0.data()}};
constexpr ComponentFrame kBlitterFrame{kBlitterNegative.data(), 6, kBlitterRanges, 1, 8, DelegateWord::None};

ComponentResult BlitterCanDo(BlitterStorage* s, int16_t selector) { return FrameCanDo(kBlitterFrame, s, selector); }

ComponentResult BlendBlitterDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kBlitterFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

void SetBlitterNotNowCount(int count) { g_notNow = std::max(count, 0); }

void RegisterBlendBlitter() {
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kBlitterType, kBlendBlitterSubType, FourCharCode("host"), 0, 0};
    r.name = "Blend blitter";
    r.entry = &BlendBlitterDispatch;
    g_registered = RegisterComponent(r);
}

}  // namespace host
