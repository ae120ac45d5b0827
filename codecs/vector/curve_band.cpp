// The Curve codec's frame work: begin band (translation table, spooling of
// partly delivered frames, work slots and the colour pre-pass, the frame's
// matrix and rectangles), draw band and the hit test.
#include <algorithm>
#include <cstring>

#include "codecs/vector/curve_codec.h"
#include "codecs/vector/curve_stream.h"
#include "common/byte_order.h"
#include "common/image_description.h"
#include "platform/image_codec.h"
#include "platform/imaging.h"
#include "platform/memory.h"

namespace {

// Readies one frame of a vector stream and draws it. Begin band fills the frame record in a fixed
// order: data and length, spooled copy if needed, colour table and work buffer from the pre-pass,
// then matrix, rectangles and clip; draw band hands that record to CurveRenderStream. The storage
// keeps the buffers in slots that are found by comparing pointers, so code that replaces a buffer
// must write the new pointer back to its slot, or the next lookup misses it. The hit test uses a
// record and buffers of its own and touches no slot.
constexpr uint32_t kRebuildTranslationFlags = 0xA0C;
constexpr uint32_t kSpoolChunkBytes = 32768;

// Unsigned arithmetic wraps on overflow, where the same subtraction on signed Fixed values would
// be undefined.
uint32_t WrapSub(uint32_t a, uint32_t b) { return a - b; }

OSErr RebuildTranslationTable(CurveCodecStorage* storage) {
    // tableLocked pairs each successful lock with one unlock, made here before the table is
    // rebuilt.
    if (storage->tableLocked) {
        ColorTranslationTableLock(storage->translationTable, 0);
        storage->tableLocked = 0;
    }
    const OSErr err = ColorTranslationTableMake(nullptr, 0, &storage->translationTable, 0, nullptr);
    if (err != noErr) {
        storage->translationTable = nullptr;
        return err;
    }
    // A failed lock is not an error: the flag stays 0, and the next rebuild then skips the unlock.
    if (ColorTranslationTableLock(storage->translationTable, 1) == noErr) storage->tableLocked = 1;
    return noErr;
}

// Copies the whole frame through the data-load procedure into a spool
// handle of its own slot, when fewer bytes are available than the frame has.
ComponentResult SpoolFrame(CurveCodecStorage* storage, DecompressRequestRecord* r, CurveFrameRecord* f) {
    uint32_t dataSize = 0;
    // Without a known size there is no telling how much to load, so a missing or zero size fails.
    if (!CurveDescriptionDataSize(r->imageDescription, &dataSize) || dataSize == 0) return ErrCodecDataProcFailed;
    // Enough has been delivered: f->data stays as begin band set it, on the request's own bytes.
    if (static_cast<int32_t>(r->bytesAvailable) >= static_cast<int32_t>(dataSize)) return noErr;
    // The later bands of a frame draw from the copy its first band made.
    if ((r->changeFlags & kChangeFirstBand) == 0 && f->spool != nullptr && *f->spool != nullptr &&
        HandleGetSize(f->spool) == static_cast<Size>(dataSize)) {
        // Begin band has just reset f->data to the request's pointer, so it is turned back to the
        // spooled copy here.
        f->data = *f->spool;
        f->dataLength = dataSize;
        return noErr;
    }
    // A frame that has spooled before finds its own handle; a null f->spool matches the first
    // empty entry instead, which is how a new frame gets a slot. With all 31 entries taken by
    // others the search fails.
    int slot = -1;
    for (int i = 0; i < kCurveSlotCount && slot < 0; ++i) {
        if (storage->spoolBuffers[i] == f->spool) slot = i;
    }
    if (slot < 0) return ErrCodecDataProcFailed;
    // The old handle is forgotten as it is freed, so that a failure below
    // leaves no stale handle to be freed again.
    HandleFree(storage->spoolBuffers[slot]);
    storage->spoolBuffers[slot] = nullptr;
    f->spool = nullptr;
    OSErr err = noErr;
    // Temporary memory is tried first and the ordinary heap second; the error reported is the one
    // from the second attempt.
    Handle spool = TempHandleAlloc(static_cast<Size>(dataSize), &err);
    if (spool == nullptr) {
        spool = HandleAlloc(static_cast<Size>(dataSize));
        if (spool == nullptr) {
            err = MemLastError();
            return err != noErr ? err : static_cast<OSErr>(ErrOutOfMemory);
        }
    }
    // f->data will be a plain pointer into this block, and the load procedure runs between the
    // copies, so the block must not move.
    HandleLockHigh(spool);
    // The slot owns the handle before any loading starts; if a load fails, the next spooling of
    // this frame finds it here and frees it.
    storage->spoolBuffers[slot] = spool;
    f->spool = spool;
    f->dataLength = dataSize;
    const DataLoadProcRecord& load = r->dataLoadProcRecord;
    uint32_t copied = 0;
    // Loads in steps of at most 32768 bytes: 70000 bytes come as 32768, 32768 and 4464.
    while (copied < dataSize) {
        const uint32_t chunk = std::min(dataSize - copied, kSpoolChunkBytes);
        // The procedure gets the address of r->data and may point it elsewhere, so the pointer is
        // tested and read again after each call.
        if (const OSErr loaded = load.dataProc(&r->data, static_cast<int32_t>(chunk), load.dataRefcon); loaded != noErr) {
            return loaded;
        }
        if (r->data == nullptr) return ErrCodecDataProcFailed;
        BytesMoveData(r->data, *spool + copied, static_cast<Size>(chunk));
        // Moves the request on, so that the next call asks for the bytes that follow.
        r->data += chunk;
        copied += chunk;
    }
    f->data = *spool;
    return noErr;
}

// A frame is drawn whole in every band, but only the rows of the band are
// written: the band's share of the destination rectangle, by the image
// lines it covers. Bands then meet without gaps or overlaps, and pixels
// that blend (anti-aliased edges, colour transforms) are drawn once. False
// when the band is the whole frame.
bool LimitToBandRows(const DecompressRequestRecord& r, RectRecord* drawRect) {
    ImageFormatRecord description;
    const int16_t height = ReadImageDescription(r.imageDescription, &description) == noErr ? description.height : 0;
    // An unreadable description gives height 0. That or an impossible line range leaves the frame
    // unlimited rather than failing it.
    if (height <= 0 || r.startLine < 0 || r.stopLine > height || r.startLine > r.stopLine) return false;
    if (r.startLine == 0 && r.stopLine == height) return false;
    const int64_t top = r.destinationRect.top, rows = int64_t{r.destinationRect.bottom} - top;
    if (rows <= 0) return false;
    const int64_t bandTop = top + r.startLine * rows / height - r.destination.bounds.top;
    const int64_t bandBottom = top + r.stopLine * rows / height - r.destination.bounds.top;
    drawRect->top = static_cast<int16_t>(std::clamp<int64_t>(bandTop, drawRect->top, drawRect->bottom));
    // Clamped against the top just set, so the bottom can't end up above it; the two lines must
    // keep this order.
    drawRect->bottom = static_cast<int16_t>(std::clamp<int64_t>(bandBottom, drawRect->top, drawRect->bottom));
    return true;
}

}  // namespace

// On failure *size is left untouched, so callers set their own default beforehand.
bool CurveDescriptionDataSize(Handle description, uint32_t* size) {
    ImageFormatRecord record;
    if (ReadImageDescription(description, &record) != noErr) return false;
    *size = record.dataSize;
    return true;
}

uint32_t CurveFrameBytes(const uint8_t* data, uint32_t given, Handle description) {
    if (given != 0 || data == nullptr) return given;
    uint32_t bytes = 0;
    if (!CurveDescriptionDataSize(description, &bytes)) bytes = 0;
    const Size inBlock = MemBytesFromAddress(data);
    // MemLastError reports on the latest memory call, so it is read right after the lookup. With
    // 5000 bytes described and 4096 left in the block the answer is 4096; with no description it
    // is the block's 4096 alone.
    if (MemLastError() == noErr && inBlock > 0) {
        const uint32_t blockBytes = static_cast<uint32_t>(std::min<Size>(inBlock, UINT32_MAX));
        bytes = bytes == 0 ? blockBytes : std::min(bytes, blockBytes);
    }
    return bytes;
}

uint32_t CurveExpandPixel(uint32_t value, uint16_t alpha, int16_t pixelSize) {
    // Value 0x123456 with alpha 0x8000 becomes 0x80123456.
    if (pixelSize > 16) return (value & 0x00FFFFFFu) | (uint32_t{alpha} >> 8) << 24;
    if (pixelSize == 16) {
        // Value 0x1234 with alpha 0xFFFF becomes 0x9234, and the word 0x92349234.
        const uint32_t v = (value & 0x7FFFu) | (alpha & 0x8000u);
        return v | v << 16;
    }
    // Bits above the pixel size are masked off first, as they would smear into the neighbouring
    // copies. Each step below doubles the filled width, starting at the pixel's own: the 2-bit
    // value 2 grows to 0xA, 0xAA, 0xAAAA and at last 0xAAAAAAAA.
    uint32_t v = pixelSize > 0 ? value & ((1u << pixelSize) - 1) : 0;
    if (pixelSize <= 1) v |= v << 1;
    if (pixelSize <= 2) v |= v << 2;
    if (pixelSize <= 4) v |= v << 4;
    if (pixelSize <= 8) v |= v << 8;
    return v | v << 16;
}

// Walks the atoms twice: once to count the colours, so that the table is sized in one go, and once
// to convert them and fit the work buffer to each valid path.
OSErr CurveBuildColorTable(const uint8_t* data, RenderWorkBuffer* workBuffer, Handle* colorTable, int16_t pixelSize,
                           uint32_t dataLength, RenderWorkBuffer** outWorkBuffer, bool opaqueArgb) {
    *outWorkBuffer = workBuffer;
    uint32_t count = 0;
    {
        CurveAtomReader reader(data, dataLength);
        CurveAtom atom;
        while (reader.Next(&atom)) count += atom.type == kCurveAtomColor;
    }
    const Size need = static_cast<Size>(4 * uint64_t{count});
    OSErr kept = noErr;
    if (*colorTable == nullptr) {
        *colorTable = HandleAlloc(need);
        if (*colorTable == nullptr) {
            const OSErr err = MemLastError();
            return err != noErr ? err : static_cast<OSErr>(ErrOutOfMemory);
        }
    } else {
        // A locked block may be unable to move in order to grow, so the lock is lifted for the
        // resize and taken again below.
        HandleUnlock(*colorTable);
        if (HandleGetSize(*colorTable) < need) {
            HandleSetSize(*colorTable, need);
            if (const OSErr err = MemLastError(); err != noErr) {
                // The old table is too small for this frame, so it is dropped. The walk still runs
                // to size the work buffer, and the error is returned at the end.
                HandleFree(*colorTable);
                *colorTable = nullptr;
                kept = err;
            }
        }
    }
    if (*colorTable != nullptr) HandleLock(*colorTable);

    // The fill rule in force, even-odd until a fill atom changes it for the paths after it.
    int32_t fill = kCurveFillEvenOdd;
    uint32_t next = 0;
    CurveAtomReader reader(data, dataLength);
    CurveAtom atom;
    while (reader.Next(&atom)) {
        switch (atom.type) {
            case kCurveAtomColor:
                if (*colorTable != nullptr && next < count) {
                    // A colour atom shorter than 8 bytes still takes its entry, as 0, so that
                    // entry n stays the n-th colour atom of the stream.
                    uint32_t entry = 0;
                    if (atom.dataLength >= 8) {
                        // The atom holds four big-endian 16-bit values: alpha, red, green, blue.
                        const uint16_t alpha = opaqueArgb ? 0xFFFF : LoadBigEndian16(atom.data);
                        const RGBColorRecord colour{LoadBigEndian16(atom.data + 2), LoadBigEndian16(atom.data + 4),
                                                    LoadBigEndian16(atom.data + 6)};
                        entry = CurveExpandPixel(ColorToIndex(&colour), alpha, pixelSize);
                    }
                    std::memcpy(**colorTable + 4 * next, &entry, sizeof entry);
                }
                ++next;
                break;
            case kCurveAtomFill:
                if (atom.dataLength >= 4) fill = LoadBigEndianSigned32(atom.data);
                break;
            case kCurveAtomPath: {
                // A malformed path is never drawn; it needs no buffer.
                CurvePathInfo info;
                if (!CurveValidatePath(atom.data, atom.dataLength, &info)) break;
                *outWorkBuffer = CurveEnsureRenderBuffer(*outWorkBuffer, atom.data, atom.dataLength, fill);
                // The first error stays kept even if a later path gets a buffer.
                if (*outWorkBuffer == nullptr && kept == noErr) kept = static_cast<OSErr>(ErrOutOfMemory);
                break;
            }
            default:
                break;
        }
    }
    return kept;
}

ComponentResult CurveBeginBand(CurveCodecStorage* storage, DecompressRequestRecord* r, BandDecodeRecord* band,
                               uint32_t) {
    if (r == nullptr || band == nullptr || band->codecBandRecord == nullptr) return ErrBadParameter;
    auto* f = static_cast<CurveFrameRecord*>(band->codecBandRecord);
    const int16_t pixelSize = r->destination.pixelSize;
    if ((r->changeFlags & kRebuildTranslationFlags) != 0 && pixelSize <= 8) {
        if (const OSErr err = RebuildTranslationTable(storage); err != noErr) return err;
    }
    f->data = r->data;
    // Set before spooling, which replaces both pointer and length when it makes or reuses a copy;
    // the pre-pass below must read the final pair.
    f->dataLength = CurveFrameBytes(r->data, r->bytesAvailable, r->imageDescription);
    if (r->dataLoadProcRecord.dataProc != nullptr) {
        if (const ComponentResult err = SpoolFrame(storage, r, f); err != noErr) return err;
    }
    f->codec = storage;
    const RGBColorRecord black{0, 0, 0};
    f->defaultPixel = CurveExpandPixel(ColorToIndex(&black), 0, pixelSize);

    // Same search as for spool handles: a record with a buffer finds its slot, one with a null
    // buffer takes the first free entry.
    int slot = -1;
    for (int i = 0; i < kCurveSlotCount && slot < 0; ++i) {
        if (storage->workBuffers[i] == f->workBuffer) slot = i;
    }
    if (slot < 0) return ErrOutOfMemory;
    f->colorTable = storage->colorTables[slot];
    const OSErr prepass = CurveBuildColorTable(f->data, f->workBuffer, &f->colorTable, pixelSize, f->dataLength,
                                               &f->workBuffer, storage->opaqueArgb != 0);
    // Written back before the error test, because a failing pre-pass may already have freed or
    // replaced either one, and the slot would keep a stale pointer.
    storage->workBuffers[slot] = f->workBuffer;
    storage->colorTables[slot] = f->colorTable;
    if (prepass != noErr) return prepass;

    const PixelMapRecord& map = r->destination;
    if (r->matrix != nullptr) {
        f->matrix = *r->matrix;
    } else {
        MatrixSetIdentity(&f->matrix);
    }
    // The drawing is in pixel-map coordinates: the map's origin comes out
    // of the translation.
    f->matrix.matrix[2][0] = static_cast<Fixed>(WrapSub(static_cast<uint32_t>(f->matrix.matrix[2][0]),
                                                        static_cast<uint32_t>(int32_t{map.bounds.left}) << 16));
    // The origin is turned into 16.16 fixed point first: a map top of -20 moves a translation of 0
    // to +20.0. The shift is done unsigned, as the origin may be negative.
    f->matrix.matrix[2][1] = static_cast<Fixed>(WrapSub(static_cast<uint32_t>(f->matrix.matrix[2][1]),
                                                        static_cast<uint32_t>(int32_t{map.bounds.top}) << 16));
    RectRecord drawRect{};
    // The rectangle moves to the map's origin too: a destination from column 100 to 300 on a map
    // from 50 to 250 is cut to 100 to 250 and becomes 50 to 200. With no overlap it is empty.
    if (!RectIntersect(&r->destinationRect, &map.bounds, &drawRect)) drawRect = RectRecord{};
    else RectOffset(&drawRect, static_cast<int16_t>(-map.bounds.left), static_cast<int16_t>(-map.bounds.top));
    f->drawRect = drawRect;
    // Starts as a copy because LimitToBandRows changes just the top and bottom; a null f->band
    // stands for the whole frame.
    f->bandRect = drawRect;
    f->band = LimitToBandRows(*r, &f->bandRect) ? &f->bandRect : nullptr;
    f->baseAddress = map.baseAddress;
    f->rowBytes = PixMapGetRowBytes(&map);
    f->pixelSize = pixelSize;
    f->pixelFormat = map.pixelFormat != 0 ? map.pixelFormat : static_cast<uint32_t>(pixelSize);

    f->clip = nullptr;
    // A region starts with a 2-byte size and an 8-byte bounding box, hence the minimum of 10 and
    // the offset of 2 below.
    if (r->maskRegion != nullptr && *r->maskRegion != nullptr && HandleGetSize(r->maskRegion) >= 10) {
        RectRecord box;
        std::memcpy(&box, *r->maskRegion + 2, sizeof box);
        RectOffset(&box, static_cast<int16_t>(-map.bounds.left), static_cast<int16_t>(-map.bounds.top));
        // The mask's box becomes the clip of every path: it must not reach
        // past the rectangle drawn into.
        RectRecord clip{};
        if (!RectIntersect(&box, &drawRect, &clip)) clip = RectRecord{};
        f->clipRect = FixedRectRecord{static_cast<Fixed>(int32_t{clip.left} * 65536),
                                      static_cast<Fixed>(int32_t{clip.top} * 65536),
                                      static_cast<Fixed>(int32_t{clip.right} * 65536),
                                      static_cast<Fixed>(int32_t{clip.bottom} * 65536)};
        // Like f->band, this points into the record itself, so a copy of the record would still
        // refer to this one's rectangle.
        f->clip = &f->clipRect;
    }
    const GraphicsDevice device = GraphicsDeviceGetCurrent();
    f->deviceColorTable = device != nullptr && device->pixelMap != nullptr ? device->pixelMap->colorTable : nullptr;
    return noErr;
}

ComponentResult CurveDrawBand(CurveCodecStorage* storage, BandDecodeRecord* band) {
    if (band == nullptr || band->codecBandRecord == nullptr) return noErr;
    auto* f = static_cast<CurveFrameRecord*>(band->codecBandRecord);
    // The destination may be given anew at draw time; it then replaces the address and row length
    // that begin band recorded.
    if (band->takeDestinationAtDraw != 0) {
        f->baseAddress = band->baseAddress;
        f->rowBytes = band->rowBytes;
    }
    // A path that outgrows the frame's work buffer replaces it: the slot
    // keeps the new one.
    int slot = -1;
    // The slot must be found before rendering, while f->workBuffer is still the pointer the slot
    // holds.
    for (int i = 0; i < kCurveSlotCount && slot < 0; ++i) {
        if (storage->workBuffers[i] == f->workBuffer) slot = i;
    }
    if (slot < 0) return noErr;   // a record that holds no slot was never begun
    CurveRenderStream(f, false, storage->translationTable);
    storage->workBuffers[slot] = f->workBuffer;
    return noErr;
}

ComponentResult CurveHitTestData(CurveCodecStorage* storage, ImageFormatHandle description, uint8_t* data,
                                 uint32_t bufferSize, uint32_t point, uint8_t* outHit) {
    if (description == nullptr || data == nullptr || outHit == nullptr) return ErrBadParameter;
    PointRecord where;
    // The point arrives packed in 32 bits and is copied byte for byte into the record.
    std::memcpy(&where, &point, sizeof where);
    uint32_t pixel = 0xFFFFFFFFu;
    CurveFrameRecord frame{};
    frame.codec = storage;
    frame.data = data;
    frame.dataLength = CurveFrameBytes(data, bufferSize, description);
    const RGBColorRecord black{0, 0, 0};
    frame.defaultPixel = CurveExpandPixel(ColorToIndex(&black), 0, 32);
    MatrixSetIdentity(&frame.matrix);
    // Shifts the drawing so that the tested point falls on the origin, the one pixel of this
    // destination: for h = 12, v = 5, the drawing's (12, 5) lands on (0, 0).
    MatrixTranslate(&frame.matrix, static_cast<Fixed>(-int32_t{where.h} * 65536), static_cast<Fixed>(-int32_t{where.v} * 65536));
    frame.baseAddress = reinterpret_cast<uint8_t*>(&pixel);
    frame.rowBytes = 4;
    frame.pixelSize = 32;
    frame.pixelFormat = 32;
    frame.drawRect = RectRecord{0, 0, 1, 1};
    Handle table = nullptr;
    RenderWorkBuffer* buffer = nullptr;
    const OSErr err = CurveBuildColorTable(data, nullptr, &table, 32, frame.dataLength, &buffer, false);
    *outHit = 0;
    if (err == noErr) {
        frame.workBuffer = buffer;
        CurveRenderStream(&frame, true, nullptr);
        // Rendering may have replaced the buffer, so the current pointer is taken back for the
        // release below.
        buffer = frame.workBuffer;
        *outHit = pixel != 0xFFFFFFFFu;
    }
    // Released on the error path as well, since a failed pre-pass can still leave a table or a
    // buffer behind.
    CurveFreeRenderBuffer(buffer);
    HandleFree(table);
    return err;
}
