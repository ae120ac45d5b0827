// Decompression sequences into offscreens: each one decodes the frames it
// is given with the image decompressor of its description's codec type.
#include <map>
#include <memory>

#include "host/codec_driver.h"
#include "platform/media_handlers.h"
#include "platform/memory.h"
#include "platform/sequences.h"

namespace {

// Runs image decoders behind numeric tokens. Begin checks the description and destination, starts
// a decoder on the offscreen's pixel map and files it in a table; each frame call finds it there
// by token, and End erases the entry and so destroys the decoder.
struct OffscreenSequence {
    host::DecompressSequence decoder;
};

std::map<uint32_t, std::unique_ptr<OffscreenSequence>> g_sequences;
// Incremented before use, so the first token is 0x18000001.
uint32_t g_next = 0x18000000u;

// Gives null for a null handle, an empty one or a block too small for the record. The result
// points into the handle's block and is not a copy.
const ImageFormatRecord* DescriptionOf(ImageFormatHandle description) {
    if (description == nullptr || *description == nullptr ||
        HandleGetSize(description) < static_cast<Size>(kImageFormatRecordSize)) {
        return nullptr;
    }
    return reinterpret_cast<const ImageFormatRecord*>(*description);
}

}  // namespace

OSErr OffscreenNewForImageDesc(Offscreen* out, ImageFormatHandle description, uint32_t) {
    const ImageFormatRecord* d = DescriptionOf(description);
    if (out == nullptr || d == nullptr || d->width <= 0 || d->height <= 0) return ErrBadParameter;
    // The rectangle takes top, left, bottom, right, so height comes before width.
    const RectRecord bounds{0, 0, d->height, d->width};
    return OffscreenNew(out, 32, &bounds, nullptr, nullptr, 0);
}

OSErr SequenceDecompressBeginWithData(uint32_t* outSequence, ImageFormatHandle description, const void*, uint32_t,
                                      Offscreen destination, uint32_t mode) {
    const PixelMapRecord* map = OffscreenGetPixMap(destination);
    if (outSequence == nullptr || map == nullptr || DescriptionOf(description) == nullptr) return ErrBadParameter;
    auto sequence = std::make_unique<OffscreenSequence>();
    host::DecompressOptions options;
    options.transferMode = static_cast<uint16_t>(mode);
    // On failure the unique_ptr frees the decoder; no token is used and outSequence is left alone.
    if (ComponentResult r = sequence->decoder.Begin(description, *map, options); r != noErr) {
        return static_cast<OSErr>(r);
    }
    const uint32_t token = ++g_next;
    g_sequences[token] = std::move(sequence);
    *outSequence = token;
    return noErr;
}

OSErr SequenceDecompressFrame(uint32_t sequence, const void* data, uint32_t size, const InputCompletion* completion) {
    auto it = g_sequences.find(sequence);
    OSErr e = ErrBadParameter;
    if (it != g_sequences.end() && data != nullptr && size > 0) {
        e = static_cast<OSErr>(it->second->decoder.DecompressFrame(static_cast<const uint8_t*>(data), size));
    }
    // Called after the decoder has returned, and also when the frame was refused, so a caller that
    // waits for its completion is not left hanging.
    if (completion != nullptr && completion->proc != nullptr) {
        completion->proc(0, kInputCompletionDone, completion->refcon);
    }
    return e;
}

void SequenceDecompressEnd(uint32_t sequence) { g_sequences.erase(sequence); }

int32_t LiveDecompressSequenceCount() { return static_cast<int32_t>(g_sequences.size()); }
