/*
 * Builds and tears down the decoder state together with the two picture buffers it owns. Creation
 * keeps a state that already fits the request, otherwise destroys it first and builds a new one,
 * which reaches the caller's slot only once both frames exist. The shared tables are borrowed, so
 * they must outlive the state and are not freed with it.
 */
#include <cstring>
#include <new>

#include "codecs/h261/h261_decoder.h"
#include "codecs/h261/h261_memory.h"

namespace h261 {
namespace {

OSErr AllocatePlane(uint8_t** plane, Size size, uint8_t fill) {
    *plane = static_cast<uint8_t*>(H261MemAlloc(size));
    OSErr err = MemLastError();
    // The error may read 0 although the block is null, since the allocator can end on temporary
    // memory, which reports through its own variable; the fallback keeps a failure from looking
    // like success.
    if (*plane == nullptr) return err != 0 ? err : static_cast<OSErr>(ErrOutOfMemory);
    std::memset(*plane, fill, static_cast<size_t>(size));
    return 0;
}

// A new picture is black: luma 0, chroma 128.
OSErr AllocateFrame(H261Frame* f, int32_t width, int32_t height) {
    Size luma = width * height;
    OSErr err = AllocatePlane(&f->y, luma, 0);
    // Each chroma plane has half the width and half the height of luma: 352 x 288 gives 101376
    // luma bytes and 25344 for each chroma plane.
    if (err == 0) err = AllocatePlane(&f->cb, luma / 4, 128);
    if (err == 0) err = AllocatePlane(&f->cr, luma / 4, 128);
    return err;
}

OSErr FreeFrame(H261Frame* f) {
    OSErr err = H261MemFree(f->y);
    OSErr e2 = H261MemFree(f->cb);
    OSErr e3 = H261MemFree(f->cr);
    *f = H261Frame{};
    return err != 0 ? err : e2 != 0 ? e2 : e3;
}

}  // namespace

OSErr H261CreateDecoderState(H261DecoderState** slot, H261SharedTables* tables, int32_t width, int32_t height,
                         const H261PictureFormat& format) {
    if (H261DecoderState* existing = *slot) {
        if (existing->formatFlag == format.flag && existing->madeForWidth == width &&
            existing->madeForHeight == height) {
            return 0;
        }
        // Destroying clears the slot even when a free reports an error, so no later failure here
        // leaves a stale pointer behind.
        OSErr err = H261DestroyDecoderState(slot);
        if (err != 0) return err;
    }
    void* block = H261MemAllocClear(static_cast<Size>(sizeof(H261DecoderState)));
    OSErr err = MemLastError();
    if (block == nullptr) return err != 0 ? err : static_cast<OSErr>(ErrOutOfMemory);
    auto* d = new (block) H261DecoderState{};
    d->tables = tables;
    d->formatFlag = format.flag;
    d->madeForWidth = width;
    d->madeForHeight = height;
    // Only the address is kept, so the format must outlive the state, as the constants kCifFormat
    // and kQcifFormat do.
    d->format = &format;
    d->offsets = format.flag == 1 ? tables->offsets352 : tables->offsets176;
    err = AllocateFrame(&d->current, format.width, format.height);
    if (err == 0) err = AllocateFrame(&d->reference, format.width, format.height);
    if (err != 0) {
        // Planes that were not reached are still null from the zeroed state, and freeing null is
        // accepted, so this cleanup serves a failure at any plane.
        FreeFrame(&d->current);
        FreeFrame(&d->reference);
        H261MemFree(d);
        return err;
    }
    d->lumaWidth = format.width;
    d->lumaHeight = format.height;
    d->chromaWidth = format.width / 2;
    d->chromaHeight = format.height / 2;
    d->quantiser = 12;
    d->macroblockIndex = -1;
    *slot = d;
    return 0;
}

OSErr H261DestroyDecoderState(H261DecoderState** slot) {
    H261DecoderState* d = *slot;
    if (d == nullptr) return 0;
    OSErr err = FreeFrame(&d->current);
    OSErr e2 = FreeFrame(&d->reference);
    OSErr e3 = H261MemFree(d);
    *slot = nullptr;
    // Everything is freed whatever fails on the way; the first error met is the one answered.
    return err != 0 ? err : e2 != 0 ? e2 : e3;
}

}  // namespace h261
