// The frame values of the library's 24 components: entry point, number of
// negative entries, the spans of their own selectors, where the delegate
// lives and the version answered to request -4. Each component builds its
// ComponentFrame to match its row; the frame tests run the generic rules
// over every row.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "frame/frame.h"

namespace frame {

struct SelectorSpan {
    int16_t first;
    int16_t last;
};

struct ComponentFrameValues {
    std::string_view component;
    std::string_view entryPoint;
    int16_t negativeCount;          // N
    std::array<SelectorSpan, 3> spans;
    int spanCount;
    uint8_t rangeShift;             // 8, or 7 for the 128-selector form
    DelegateWord delegate;
    uint32_t version;

    // R: one past the highest range that holds selectors.
    constexpr int16_t RangeCount() const {
        int highest = -1;
        for (int i = 0; i < spanCount; ++i) highest = std::max(highest, spans[i].last >> rangeShift);
        return static_cast<int16_t>(highest + 1);
    }
    // The number of entries range r holds (0 for an empty range).
    constexpr int16_t RangeEntryCount(int r) const {
        for (int i = 0; i < spanCount; ++i) {
            if ((spans[i].first >> rangeShift) == r) {
                return static_cast<int16_t>(spans[i].last - spans[i].first + 1);
            }
        }
        return 0;
    }
};

inline constexpr int kComponentCount = 24;

using DW = DelegateWord;
inline constexpr std::array<ComponentFrameValues, kComponentCount> kComponentFrameValues{{
    {"NVOX music decoder", "NVOXDecoder_ComponentDispatch", 6, {{{0x000, 0x005}, {0x100, 0x108}}}, 2, 8, DW::Second, 0x00010031},
    {"Spotlist", "SpotlistComponentDispatch", 6, {}, 0, 7, DW::None, 0x0001000A},
    {"Video 1", "MSVC_CDComponentDispatch", 15, {{{0x000, 0x042}, {0x200, 0x20E}}}, 2, 8, DW::Second, 0x00030014},
    {"Generic effect playback", "GenericEffectPlaybackComponentDispatch", 11, {{{0x000, 0x024}, {0x200, 0x206}, {0x300, 0x305}}}, 3, 8, DW::Third, 0x0003001A},
    {"BMP codec", "BMP_CDComponentDispatch", 15, {{{0x000, 0x042}, {0x200, 0x20E}}}, 2, 8, DW::None, 0x0002001A},
    {"Blit", "Blit_CDComponentDispatch", 15, {{{0x000, 0x042}, {0x200, 0x20E}}}, 2, 8, DW::None, 0x0020001F},
    {"BMP graphics importer", "ImportBMPComponentDispatch", 6, {{{0x000, 0x021}}}, 1, 8, DW::Third, 0x00030013},
    {"H.261", "H261_DComponentDispatch", 15, {{{0x000, 0x042}, {0x200, 0x20E}}}, 2, 8, DW::Second, 0x00030013},
    {"Embed importer", "EatEmbedComponentDispatch", 6, {{{0x00, 0x19}}}, 1, 7, DW::None, 0x00010009},
    {"List tweener", "ListTweenComponentDispatch", 4, {{{0x000, 0x003}}}, 1, 8, DW::None, 0x00010011},
    {"Multi-matrix tweener", "MultiMatrixTweenComponentDispatch", 4, {{{0x000, 0x003}}}, 1, 8, DW::None, 0x00010011},
    {"Path tweener", "PathTweenComponentDispatch", 4, {{{0x000, 0x003}}}, 1, 8, DW::None, 0x00010011},
    {"Polygon tweener", "PolygonTweenComponentDispatch", 4, {{{0x000, 0x003}}}, 1, 8, DW::None, 0x00010011},
    {"Spin tweener", "SpinTweenComponentDispatch", 4, {{{0x000, 0x003}}}, 1, 8, DW::None, 0x00010011},
    {"Tween media handler", "TweenComponentDispatch", 6, {{{0x000, 0x05C}, {0x500, 0x56D}}}, 2, 8, DW::Third, 0x00020014},
    {"Animation codec", "RLE_CDComponentDispatch", 15, {{{0x000, 0x042}, {0x200, 0x20E}}}, 2, 8, DW::Second, 0x0003001F},
    {"Curve codec", "Curve_CDComponentDispatch", 8, {{{0x000, 0x022}, {0x100, 0x111}, {0x200, 0x206}}}, 3, 8, DW::Third, 0x0003001A},
    {"Dissolve", "DissolveComponentDispatch", 8, {{{0x000, 0x01B}, {0x300, 0x305}}}, 2, 8, DW::Third, 0x0003001A},
    {"Push/Slide", "PushSlideComponentDispatch", 8, {{{0x000, 0x01B}, {0x300, 0x305}}}, 2, 8, DW::Third, 0x0003001A},
    {"AVI importer", "EatAVIComponentDispatch", 6, {{{0x00, 0x1B}}}, 1, 7, DW::None, 0x0002001E},
    {"MPEG audio decompressor", "__mp3DecompComponentDispatch", 6, {{{0x000, 0x005}, {0x100, 0x108}}}, 2, 8, DW::First, 0x0001000E},
    {"MPEG audio importer", "__mp3ImportComponentDispatch", 13, {{{0x00, 0x1F}}}, 1, 7, DW::None, 0x0001000F},
    {"Graphics codec", "SMC_CDComponentDispatch", 15, {{{0x000, 0x042}, {0x200, 0x20E}}}, 2, 8, DW::Second, 0x0003001E},
    {"Sprite media handler", "SpriteComponentDispatch", 16, {{{0x100, 0x11E}, {0x500, 0x56D}}}, 2, 8, DW::Third, 0x00020017},
}};

// The row of an entry point; a name that is not an entry point is a build error.
consteval const ComponentFrameValues& FrameValuesOf(std::string_view entryPoint) {
    for (const ComponentFrameValues& row : kComponentFrameValues) {
        if (row.entryPoint == entryPoint) return row;
    }
    TableRowOutsideItsTableOrRepeated();
    return kComponentFrameValues[0];
}

// Checks, at build time, that a component's frame has the shape of its row.
constexpr bool FrameMatchesValues(const ComponentFrameValues& row, const ComponentFrame& frame) {
    if (frame.negativeCount != row.negativeCount || frame.rangeCount != row.RangeCount() ||
        frame.rangeShift != row.rangeShift || frame.delegate != row.delegate) {
        return false;
    }
    for (int r = 0; r < frame.rangeCount; ++r) {
        if (frame.ranges[r].count != row.RangeEntryCount(r)) return false;
    }
    return true;
}

}  // namespace frame
