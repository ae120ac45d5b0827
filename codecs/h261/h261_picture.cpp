// The picture, group-of-blocks, macroblock and block layers of one picture,
// and how damaged data is handled: a damaged group keeps the macroblocks
// decoded before the damage, and decoding resumes at the next start code.
#include <algorithm>
#include <utility>

#include "codecs/h261/h261_decoder.h"
#include "codecs/h261/h261_reconstruct.h"
#include "platform/image_codec.h"

namespace h261 {
namespace {

constexpr uint32_t kPictureStartCode = 0x00010;   // 20 bits
constexpr int kPictureStartSearch = 64;           // bit positions tried
constexpr int32_t kMacroblocksPerGroup = 33;

// A group that ended with a coefficient at position 63 and no end of block.
constexpr int32_t kMissingEndOfBlock = 1;

H261MacroblockPlacement PlacementOf(const H261DecoderState& d, int32_t macroblock) {
    int slot = d.formatFlag == 1 ? d.gobIndex + 1 : 2 * d.gobIndex + 1;
    H261MacroblockPlacement p;
    p.lumaOffset = d.offsets->gobLuma[slot] + d.offsets->macroblockLuma[macroblock];
    p.chromaOffset = d.offsets->gobChroma[slot] + d.offsets->macroblockChroma[macroblock];
    p.lumaStride = d.lumaWidth;
    p.chromaStride = d.chromaWidth;
    return p;
}

void CopySkipped(H261DecoderState& d, int32_t first, int32_t last) {
    for (int32_t m = first; m <= last; ++m) H261CopyMacroblock(d.reference, d.current, PlacementOf(d, m));
}

// A vector must keep the displaced macroblock inside the reference planes.
bool VectorInside(const H261DecoderState& d, const H261MacroblockPlacement& p) {
    int32_t x = p.lumaOffset % d.lumaWidth, y = p.lumaOffset / d.lumaWidth;
    if (x + d.mvx < 0 || x + d.mvx + 16 > d.lumaWidth || y + d.mvy < 0 || y + d.mvy + 16 > d.lumaHeight) {
        return false;
    }
    int32_t cx = p.chromaOffset % d.chromaWidth, cy = p.chromaOffset / d.chromaWidth;
    int32_t cmx = d.mvx / 2, cmy = d.mvy / 2;
    return cx + cmx >= 0 && cx + cmx + 8 <= d.chromaWidth && cy + cmy >= 0 && cy + cmy + 8 <= d.chromaHeight;
}

inline int32_t SignExtend5(int32_t v) { return v >= 16 ? v - 32 : v; }

inline int32_t WrapVector(int32_t v) {
    if (v < -16) return v + 32;
    if (v >= 16) return v - 32;
    return v;
}

// Reads the coefficients of one coded block into raster order, scaled for
// the inverse transform, and transforms it. Answers 0, ErrCodecBadData or
// kMissingEndOfBlock.
int32_t H261DecodeBlock(H261DecoderState& d, int32_t* block, bool intra) {
    H261BitReader& r = d.reader;
    const H261VlcTables& vlc = *d.tables->vlc;
    const int32_t* t1 = d.tables->dequant->t1[d.quantiser] + 128;
    const int32_t* t2 = d.tables->dequant->t2[d.quantiser] + 128;
    std::fill(block, block + 64, 0);
    int lastRow = 0, lastColumn = 0;
    int position = 0;
    int32_t code;
    if (intra) {
        int32_t dc = static_cast<int32_t>(r.Read(8));
        block[0] = (dc == 255 ? 128 : dc) << 10;
        position = 1;
        code = H261DecodeTcoeff(r, vlc);
    } else {
        code = H261DecodeFirstTcoeff(r, vlc);
    }
    for (;;) {
        if (code < 0) return ErrCodecBadData;
        if (code == kTcoeffEndOfBlock) break;
        int run, level;
        if (code == kTcoeffEscape) {
            run = static_cast<int>(r.Read(6));
            level = static_cast<int8_t>(r.Read(8));
        } else {
            run = code >> 8;
            level = static_cast<int8_t>(code & 0xFF);
        }
        int at = position + run;
        if (at >= 64) return ErrCodecBadData;
        int row = kZigzagRow[at], column = kZigzagColumn[at];
        int32_t value;
        if (row == 0 && column == 0) {
            value = t1[level] >> 1;   // inter DC
        } else if (row == 0 || column == 0) {
            value = t2[level];
        } else {
            value = t1[level];
        }
        block[8 * row + column] = value;
        lastRow = std::max(lastRow, row);
        lastColumn = std::max(lastColumn, column);
        position = at + 1;
        code = H261DecodeTcoeff(r, vlc);
        if (position == 64 && code != kTcoeffEndOfBlock) return kMissingEndOfBlock;
    }
    H261IdctBlock(block, lastRow, lastColumn);
    return 0;
}

// Reads the coded blocks of the current macroblock (none for the types
// without coefficients) and replaces each by its inverse transform.
int32_t H261DecodeMacroblock(H261DecoderState& d, const H261MacroblockTypeInfo& info) {
    if (!info.coefficients) return 0;
    for (int k = 0; k < 6; ++k) {
        if ((d.pattern & (32 >> k)) == 0) continue;
        if (int32_t result = H261DecodeBlock(d, d.blocks[k], info.intra); result != 0) return result;
    }
    return 0;
}

// Decodes one group of blocks into the current frame. Answers 0 when the
// group ended at a start code, else the failure.
int32_t H261DecodeGob(H261DecoderState& d) {
    H261BitReader& r = d.reader;
    const H261VlcTables& vlc = *d.tables->vlc;
    d.quantiser = static_cast<int32_t>(r.Read(5));
    while (r.Read(1) != 0) r.Skip(8);   // GEI, GSPARE
    if (d.gobIndex >= d.format->gobCount) return ErrCodecBadData;
    if (d.quantiser == 0) return ErrCodecBadData;
    int32_t previous = -1;
    d.macroblockIndex = -1;
    for (;;) {
        int32_t increment;
        do {
            increment = H261DecodeMba(r, vlc);
        } while (increment == kMbaStuffing);
        if (increment == kMbaStartCode) {
            CopySkipped(d, previous + 1, kMacroblocksPerGroup - 1);
            return 0;
        }
        if (increment < 0 || previous + increment >= kMacroblocksPerGroup) return ErrCodecBadData;

        d.previousType = d.type;
        int32_t type = H261DecodeMtype(r, vlc);
        if (type < 0) return ErrCodecBadData;
        d.type = type;
        const H261MacroblockTypeInfo& info = H261TypeInfo(type);
        if (info.quantiser) {
            int32_t q = static_cast<int32_t>(r.Read(5));
            if (q == 0) return ErrCodecBadData;
            d.quantiser = q;
        }
        if (info.motion) {
            int32_t dx = H261DecodeMvd(r, vlc);
            if (dx < 0) return ErrCodecBadData;
            int32_t dy = H261DecodeMvd(r, vlc);
            if (dy < 0) return ErrCodecBadData;
            // The vector is coded as a difference from the previous
            // macroblock's, except at the start of a group or of one of its
            // rows, after a gap, or after a macroblock without a vector.
            bool predicted = H261TypeInfo(d.previousType).motion && increment == 1 && previous != -1 &&
                             previous != 10 && previous != 21;
            if (predicted) {
                d.mvx = WrapVector(d.mvx + SignExtend5(dx));
                d.mvy = WrapVector(d.mvy + SignExtend5(dy));
            } else {
                d.mvx = SignExtend5(dx);
                d.mvy = SignExtend5(dy);
            }
        }
        if (info.pattern) {
            d.pattern = H261DecodeCbp(r, vlc);
            if (d.pattern < 0) return ErrCodecBadData;
        } else {
            d.pattern = info.intra ? 63 : 0;
        }

        CopySkipped(d, previous + 1, previous + increment - 1);
        previous += increment;
        d.macroblockIndex = previous;

        if (int32_t result = H261DecodeMacroblock(d, info); result != 0) return result;
        H261MacroblockPlacement place = PlacementOf(d, d.macroblockIndex);
        if (info.motion && !VectorInside(d, place)) return ErrCodecBadData;
        H261ReconstructMacroblock(d.reference, d.current, place, type, d.pattern, d.mvx, d.mvy, d.blocks);
    }
}

// Moves the reader to the next start code prefix (0000 0000 0000 0001) at
// any bit position; false when the data ends first.
bool Resynchronise(H261BitReader& r) {
    while (r.BitsConsumed() < r.BitLimit()) {
        uint32_t a = r.Read(8);
        uint32_t b = r.Read(8);
        if (b > 1) {
            r.GiveBack(8);
        } else if (b == 1) {
            if (a == 0) {
                r.GiveBack(16);
                return true;
            }
        } else if (a != 0) {
            // The next try starts right after a's last 1 bit.
            int advance = 8 - __builtin_ctz(a);
            r.GiveBack(16 - advance);
        } else {
            r.GiveBack(15);
        }
    }
    return false;
}

ComponentResult Convert(const H261DecoderState& d, const H261PictureRequest& req) {
    int32_t width = std::min(d.lumaWidth, req.width);
    int32_t height = std::min(d.lumaHeight, req.height);
    bool packed = req.pixelFormat == kPixelFormatYUVS || req.pixelFormat == kPixelFormatYUVU;
    bool argb = !packed && req.pixelSize == 32 && (req.pixelFormat == 0 || req.pixelFormat == kPixelDepth32);
    if (!packed && !argb) return ErrCodecUnsupportedDestination;
    // What is written: whole 8 x 8 tiles of 32-bit pixels, or pairs of
    // rows and columns of packed ones.
    int32_t written = packed ? width & ~1 : width & ~7;
    if (written <= 0 || (packed ? height & ~1 : height & ~7) <= 0) return 0;
    if (req.destination == nullptr || req.rowBytes < written * (packed ? 2 : 4)) return ErrBadParameter;
    H261OutputTarget target{req.destination, req.rowBytes, width, height};
    if (packed) {
        H261ConvertToYuv422(d.current, d.lumaWidth, target, req.pixelFormat == kPixelFormatYUVU);
    } else {
        H261ConvertToArgb32(d.current, d.lumaWidth, target, *d.tables->color);
    }
    return 0;
}

}  // namespace

ComponentResult H261DecodePicture(H261DecoderState& d, const H261PictureRequest& req) {
    H261BitReader& r = d.reader;
    r.Reset(req.data, req.readable, req.sizeKnown);

    int tried = 0;
    while (r.Peek(20) != kPictureStartCode) {
        if (++tried == kPictureStartSearch) return ErrPictureStartNotFound;
        r.Skip(1);
    }
    r.Skip(20);   // the start code, whose group number is 0
    d.picture.temporalReference = r.Read(5);
    d.picture.type = r.Read(6);
    d.picture.extraInsertion = r.Read(1);
    while (d.picture.extraInsertion != 0) {
        d.picture.spare = r.Read(8);
        d.picture.extraInsertion = r.Read(1);
    }
    if (r.Read(16) != 1) return ErrCodecBadData;

    // The header is accepted: a new frame makes the picture just decoded the
    // reference. A header that fails leaves the buffers as they were, so the
    // next picture still predicts from the last one decoded.
    if (req.frameNumber != d.lastFrameNumber) {
        d.previousFrameNumber = d.lastFrameNumber;
        d.lastFrameNumber = req.frameNumber;
        std::swap(d.current, d.reference);
    }

    uint32_t remaining = d.formatFlag == 1 ? 0xFFFu : 0x7u;
    for (;;) {
        d.gobNumber = r.Read(4);
        if (d.gobNumber == 0) break;   // the next picture's start code
        d.gobIndex = static_cast<int32_t>(d.formatFlag == 1 ? d.gobNumber - 1 : (d.gobNumber - 1) >> 1);
        if (H261DecodeGob(d) == 0) {
            remaining &= ~(1u << d.gobIndex);
            if (remaining == 0) break;
            continue;
        }
        // A damaged group: without a known size the picture ends here; with
        // one, decoding resumes at the next start code, and when the data
        // ends first what was decoded is shown.
        if (!r.SizeKnown() || !Resynchronise(r)) break;
        r.Skip(16);
    }
    return Convert(d, req);
}

}  // namespace h261
