// The vector-stream interpreter: drawing state from the atoms, one render
// record per 'path' atom.
#include <cstring>

#include "codecs/vector/curve_frame.h"
#include "codecs/vector/curve_stream.h"
#include "codecs/vector/curve_transform.h"
#include "common/byte_order.h"
#include "platform/memory.h"

namespace {

// The 'xfer' fields in host order, as the transform reads them.
void TransferBlockToHost(const uint8_t* source, uint8_t* block) {
    // The whole block is copied first so that the bytes the swaps below leave alone keep their
    // stream order: 8 to 11, 252 to 255, and the first two of each 16-byte group from 256 on.
    std::memcpy(block, source, kCurveTransferBlockBytes);
    auto word = [&](int offset) {
        const uint32_t v = LoadBigEndian32(source + offset);
        std::memcpy(block + offset, &v, sizeof v);
    };
    auto half = [&](int offset) {
        const uint16_t v = LoadBigEndian16(source + offset);
        std::memcpy(block + offset, &v, sizeof v);
    };
    word(0);
    word(4);
    for (int i = 0; i < 60; ++i) word(12 + 4 * i);
    for (int group = 0; group < 4; ++group) {
        for (int i = 0; i < 7; ++i) half(256 + 16 * group + 2 + 2 * i);
    }
}

}  // namespace

// State set by one atom holds for later 'path' atoms until another atom changes it, so the order
// in the stream matters. A hit test makes the same walk but ignores the colour, gradient, transfer
// and anti-alias atoms; pen, miter, join, cap and fill still apply.
void CurveRenderStream(CurveFrameRecord* frame, bool hitTest, Handle translationTable) {
    if (frame == nullptr || frame->data == nullptr || frame->dataLength == 0) return;
    PathRenderRecord record{};
    CurveRenderLimits limits{};
    record.workBuffer = frame->workBuffer;
    record.fillType = kCurveFillEvenOdd;
    record.matrix = &frame->matrix;
    record.clip = frame->clip;
    record.color = frame->defaultPixel;
    record.antiAlias = hitTest ? 0 : 1;
    record.penWidth = 0x10000;
    record.miterLimit = 0x10000;
    record.baseAddress = frame->baseAddress;
    record.destinationRect = &frame->drawRect;
    limits.bandRows = frame->band;
    record.rowBytes = frame->rowBytes;
    record.pixelSize = static_cast<uint32_t>(frame->pixelSize);
    record.pixelFormat = frame->pixelFormat;
    // A handle below 65548 bytes is not used at all. The record keeps the dereferenced pointer, so
    // the block must stay where it is until the last path is drawn.
    if (translationTable != nullptr && *translationTable != nullptr &&
        HandleGetSize(translationTable) >= 12 + 4 * 16384) {
        record.translationTable = *translationTable;
    }
    if (frame->deviceColorTable != nullptr && *frame->deviceColorTable != nullptr &&
        HandleGetSize(frame->deviceColorTable) >= 8) {
        // Only as many entries as the handle holds are ever looked up.
        const uint8_t* table = *frame->deviceColorTable;
        // This count is in host order, unlike the big-endian words of the atoms.
        uint16_t countMinusOne;
        std::memcpy(&countMinusOne, table + 6, sizeof countMinusOne);
        // A stored 255 means 256 entries of 8 bytes after an 8-byte header, so the handle must
        // hold 8 + 8 x 256 = 2056 bytes.
        const uint64_t needed = 8 + 8 * (uint64_t{countMinusOne} + 1);
        if (countMinusOne == 0xFFFF || needed <= static_cast<uint64_t>(HandleGetSize(frame->deviceColorTable))) {
            record.deviceColorTable = table;
        }
    }
    // Each entry is one 4-byte pixel. With no table the count is 0, and colour atoms then leave
    // the default pixel in place.
    const uint32_t colorCount =
        frame->colorTable != nullptr && *frame->colorTable != nullptr ? static_cast<uint32_t>(HandleGetSize(frame->colorTable)) / 4 : 0;
    uint32_t nextColor = 0;
    Fixed angle = 0, radius = 0;
    // The buffer lives outside the loop because record.colorTransform points into it while later
    // paths are drawn.
    uint8_t transfer[kCurveTransferBlockSize];
    bool transferInUse = false;

    CurveAtomReader reader(frame->data, frame->dataLength);
    CurveAtom atom;
    while (reader.Next(&atom)) {
        // An atom too short for its value changes nothing: the cases test hasWord, so the 0
        // substituted here is never stored as state.
        const bool hasWord = atom.dataLength >= 4;
        const uint32_t value = hasWord ? LoadBigEndian32(atom.data) : 0;
        switch (atom.type) {
            case kCurveAtomPenWidth: if (hasWord) record.penWidth = static_cast<Fixed>(value); break;
            case kCurveAtomMiter: if (hasWord) record.miterLimit = static_cast<Fixed>(value); break;
            case kCurveAtomJoin: if (hasWord) record.joinStyle = value; break;
            case kCurveAtomCap: if (hasWord) record.capStyle = value; break;
            case kCurveAtomFill: if (hasWord) record.fillType = static_cast<int32_t>(value); break;
            case kCurveAtomColor:
                if (hitTest) break;
                // The pre-pass converted one colour per 'argb' atom; the
                // walk counts them the same way.
                // A short atom leaves the colour as it is.
                if (atom.dataLength >= 8 && nextColor < colorCount) {
                    std::memcpy(&record.color, *frame->colorTable + 4 * nextColor, sizeof record.color);
                }
                // The index advances even when the atom was short or the table has run out. If the
                // second of three colour atoms is short, the third still takes entry 2, at byte 8.
                ++nextColor;
                break;
            case kCurveAtomAntiAlias: if (!hitTest && hasWord) record.antiAlias = value != 0; break;
            case kCurveAtomAngle: if (!hitTest && hasWord) angle = static_cast<Fixed>(value); break;
            case kCurveAtomRadius: if (!hitTest && hasWord) radius = static_cast<Fixed>(value); break;
            case kCurveAtomGradientType: if (!hitTest && hasWord) record.gradientType = value; break;
            case kCurveAtomCenter:
                if (!hitTest && atom.dataLength >= 8) {
                    record.centerX = LoadBigEndianSigned32(atom.data);
                    record.centerY = LoadBigEndianSigned32(atom.data + 4);
                }
                break;
            case kCurveAtomGradient:
                if (hitTest) break;
                // Only whole entries count: fewer than one turns the gradient off.
                if (CurveRampEntryCount(atom.dataLength) > 0) {
                    // The ramp is not copied. It points into the stream, so frame->data must stay
                    // in place while paths use it.
                    record.ramp = atom.data;
                    limits.rampLength = atom.dataLength;
                } else {
                    record.ramp = nullptr;
                    limits.rampLength = 0;
                }
                break;
            case kCurveAtomTransfer:
                if (hitTest) break;
                // A short transfer atom switches off the transform set by an earlier one.
                transferInUse = atom.dataLength >= kCurveTransferBlockBytes;
                if (transferInUse) {
                    TransferBlockToHost(atom.data, transfer);
                    uint8_t mode = 0;
                    uint32_t flags = 0;
                    // Classification reads host-order fields, so it must follow the swap. Its
                    // results are stored behind the fields, flags at 320 and mode at 324, where
                    // they travel with the block.
                    CurveClassifyTransform(transfer, &mode, &flags);
                    std::memcpy(transfer + 320, &flags, sizeof flags);
                    transfer[324] = mode;
                }
                record.colorTransform = transferInUse ? transfer : nullptr;
                break;
            case kCurveAtomPath:
                record.path = atom.data;
                limits.pathLength = atom.dataLength;
                // Angle and radius are kept apart and chosen only here, so the gradient type may
                // arrive before or after either of them.
                record.angleOrRadius = record.gradientType == 0 ? angle : radius;
                CurveRenderPath(&record, limits, &frame->workBuffer);
                // The renderer gets the frame's work buffer by address, so the record's copy is
                // refreshed before the next path.
                record.workBuffer = frame->workBuffer;
                break;
            default:
                break;
        }
    }
}
