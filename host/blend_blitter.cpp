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

// Two-byte pixels, big-endian ('16') or little-endian ('L555', 'L565'),
// chosen once a row rather than a pixel; each channel field is blended.
template <bool kBigEndian>
void BlendRow16(const uint8_t* a, const uint8_t* b, uint8_t* out, int width, const ChannelField* fields,
                int fieldCount, uint32_t level) {
    const auto load = [](const uint8_t* p) -> uint32_t {
        return kBigEndian ? LoadBigEndian16(p) : LoadLittleEndian16(p);
    };
    for (int x = 0; x < width; ++x) {
        const uint32_t pa = load(a + 2 * size_t(x));
        const uint32_t pb = load(b + 2 * size_t(x));
        uint32_t blended = 0;
        for (int f = 0; f < fieldCount; ++f) {
            const uint32_t mask = (1u << fields[f].bits) - 1;
            const uint32_t ca = pa >> fields[f].shift & mask;
            const uint32_t cb = pb >> fields[f].shift & mask;
            blended |= ((ca * (255 - level) + cb * level) / 255) << fields[f].shift;
        }
        if (kBigEndian) {
            StoreBigEndian16(out + 2 * size_t(x), uint16_t(blended));
        } else {
            StoreLittleEndian16(out + 2 * size_t(x), uint16_t(blended));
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
    ChannelField fields[4];
    const int fieldCount = ChannelFields(format, fields);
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
            BlendRow16<true>(a, b, out, width, fields, fieldCount, level);
        } else {
            BlendRow16<false>(a, b, out, width, fields, fieldCount, level);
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
