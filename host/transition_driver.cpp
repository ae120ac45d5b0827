// The transition driver.
#include "host/transition_driver.h"

#include <algorithm>
#include <cstring>

#include "host/effect_hooks.h"
#include "host/effect_formats.h"
#include "host/pixel_convert.h"
#include "platform/atoms.h"
#include "platform/memory.h"

namespace host {
namespace {

// One unchanging seed serves every frame, since the queued pictures stay the same from Begin to
// End.
constexpr uint16_t kSourceSeed = 1;

void AppendBigEndian(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// The caller owns the returned handle. On null, callers take the reason from MemLastError.
ImageFormatHandle MakeImageDescription(OSType codecType, int width, int height, int depth) {
    ImageFormatRecord r{};
    r.recordSize = kImageFormatRecordSize;
    r.codecType = codecType;
    r.width = static_cast<int16_t>(width);
    r.height = static_cast<int16_t>(height);
    r.frameCount = 1;
    r.depth = static_cast<int16_t>(depth);
    r.colorTableId = -1;
    Handle h = nullptr;
    if (HandleFromBytes(&r, &h, sizeof r) != noErr) return nullptr;
    return h;
}

// Shared by all players, so each successful Begin gets the next number, starting with 0x7E000001.
uint32_t g_sequences = 0x7E000000u;

}  // namespace

// Returns an empty vector when any step fails, which Begin then rejects as a bad parameter. An
// edge is written only for push and slide; other effects ignore it.
std::vector<uint8_t> MakeTransitionDescription(OSType effect, TransitionEdge edge) {
    std::vector<uint8_t> bytes;
    AtomContainer c = nullptr;
    if (AtomContainerNew(&c) != noErr) return bytes;
    const uint32_t names[2] = {kFirstSourceName, kSecondSourceName};
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> name;
        AppendBigEndian(&name, names[i]);
        // Once an insertion fails, ok stays false and the later ones are skipped. The two sources
        // get the ids 1 and 2.
        ok = ok && AtomInsertChild(c, kAtomRoot, kEffectSourceAtomType, i + 1, 0, 4, name.data(), nullptr) == noErr;
    }
    if (edge != TransitionEdge::Default && (effect == kPushEffectType || effect == kSlideEffectType)) {
        // Depends on the order of the TransitionEdge values, with Default at 0 and Top at 1.
        const int step = static_cast<int>(edge) - 1;   // top 0, right 1, bottom 2, left 3
        std::vector<uint8_t> value;
        if (effect == kPushEffectType) {
            // Push numbers the edges from 1: top 1, right 2, bottom 3, left 4.
            AppendBigEndian(&value, static_cast<uint32_t>(step + 1));
            ok = ok && AtomInsertChild(c, kAtomRoot, FourCharCode("from"), 1, 0, 4, value.data(), nullptr) == noErr;
        } else {
            // Slide takes degrees in 16.16 fixed point: right is 90 << 16 = 0x005A0000.
            AppendBigEndian(&value, static_cast<uint32_t>(step * 90) << 16);
            ok = ok && AtomInsertChild(c, kAtomRoot, FourCharCode("angl"), 1, 0, 4, value.data(), nullptr) == noErr;
        }
    }
    // The bytes must be copied out before the container is freed.
    if (ok) bytes.assign(*c, *c + HandleGetSize(c));
    AtomContainerFree(c);
    return bytes;
}

uint32_t TransitionFrameTime(int index, int frames) {
    if (frames <= 1 || index <= 0) return 0;
    if (index >= frames - 1) return kTransitionDuration;
    // With 5 frames, index 1 falls at 1048576 * 1 / 4 = 262144. The product needs 64 bits, as it
    // passes 32 bits from index 4096 on.
    return static_cast<uint32_t>(uint64_t{kTransitionDuration} * uint64_t(index) / uint64_t(frames - 1));
}

// Takes its size from request_.destinationRect, so Begin must set that first. The record and queue
// end up holding pointers into source, which therefore must stay in place, with its pixels not
// resized, until End.
ComponentResult TransitionPlayer::QueuePicture(Source* source, OSType name, const TransitionPicture& picture) {
    const int width = request_.destinationRect.right - request_.destinationRect.left;
    const int height = request_.destinationRect.bottom - request_.destinationRect.top;
    if (picture.pixels == nullptr || picture.width < 1 || picture.height < 1 ||
        picture.rowBytes < uint32_t(picture.width) * 4) {
        return ErrBadParameter;
    }
    source->width = width;
    source->height = height;
    source->pixels.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Maps each destination row to a picture row by integer division: a picture 2 rows high
        // drawn 4 high uses rows 0, 0, 1, 1. Columns work the same way.
        const int sy = int(int64_t{y} * picture.height / height);
        for (int x = 0; x < width; ++x) {
            const int sx = int(int64_t{x} * picture.width / width);
            std::memcpy(&source->pixels[(size_t(y) * width + x) * 4],
                        picture.pixels + size_t(sy) * picture.rowBytes + size_t(sx) * 4, 4);
        }
    }
    source->description = MakeImageDescription(kCodecTypeRaw, width, height, 32);
    if (source->description == nullptr) return MemLastError();
    source->entry.description = source->description;
    source->entry.data = source->pixels.data();
    source->entry.dataSize = static_cast<uint32_t>(source->pixels.size());
    source->entry.startTime = 0;
    source->entry.duration = kTransitionDuration;
    source->queue.first = &source->entry;
    source->record.type = name;
    source->record.frameQueue = &source->queue;
    source->record.prepareProc = &DeliverSource;
    // DeliverSource gets this value back and casts it to the Source again.
    source->record.prepareRefcon = reinterpret_cast<uintptr_t>(source);
    return noErr;
}

OSErr TransitionPlayer::DeliverSource(uintptr_t refcon, uint32_t, ImageFormatHandle wanted, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t) {
    auto* source = reinterpret_cast<Source*>(refcon);
    DecompressSourceRecord& r = source->record;
    // With no form asked for, the queued picture is handed out as it is, which also undoes an
    // earlier converted delivery.
    if (wanted == nullptr) {
        r.data = source->entry.data;
        r.description = source->entry.description;
        r.dataSize = source->entry.dataSize;
        return noErr;
    }
    PixelFormat format;
    int width, height;
    if (!effect_formats::RawFormatOfDescription(wanted, &format, &width, &height)) {
        return static_cast<OSErr>(ErrCodecUnsupportedDestination);
    }
    const int bytes = effect_formats::BytesPerPixel(format);
    // Filling with zeros first provides the padding, because the conversion below covers only the
    // area common to both sizes. A 10 by 10 picture asked for as 12 by 8 converts 10 by 8 and
    // leaves two zero columns.
    source->converted.assign(size_t(width) * height * bytes, 0);
    ConvertDirectPixels(source->pixels.data(), uint32_t(source->width) * 4, kPixelDepth32, source->converted.data(),
                        uint32_t(width) * bytes, format, std::min(width, source->width), std::min(height, source->height));
    ImageFormatHandle copy = wanted;
    // The new copy is made before the old one is freed. The source owns it until the next
    // converted delivery or End.
    if (OSErr err = HandleDuplicateInPlace(&copy); err != noErr) return err;
    HandleFree(source->convertedDescription);
    source->convertedDescription = copy;
    r.data = source->converted.data();
    r.description = copy;
    r.dataSize = static_cast<uint32_t>(source->converted.size());
    return noErr;
}

ComponentResult TransitionPlayer::Begin(OSType effect, const std::vector<uint8_t>& description,
                                        const TransitionPicture& from, const TransitionPicture& to,
                                        const PixelMapRecord& destination, int frames) {
    // Releases the previous run first, so one player can be started again without a separate End.
    End();
    const int width = destination.bounds.right - destination.bounds.left;
    const int height = destination.bounds.bottom - destination.bounds.top;
    if (description.empty() || frames < 1 || width < 1 || height < 1 || destination.baseAddress == nullptr) {
        return ErrBadParameter;
    }
    request_ = {};
    request_.destination = destination;
    // QueuePicture reads this rectangle, so it must be set before the pictures are queued.
    request_.destinationRect = destination.bounds;
    ComponentResult r = QueuePicture(&sources_[0], kFirstSourceName, from);
    if (r == noErr) r = QueuePicture(&sources_[1], kSecondSourceName, to);
    if (r == noErr) {
        imageDescription_ = MakeImageDescription(effect, width, height, 32);
        if (imageDescription_ == nullptr) r = MemLastError();
    }
    if (r == noErr) r = ComponentOpenDefaultOut(FourCharCode("imdc"), effect, &effect_);
    if (r != noErr) {
        // End also handles a half-built state, releasing whatever the steps before the failure had
        // created.
        End();
        return r;
    }
    // Chains the pictures so that the effect reaches the second one from request_.sources.
    sources_[0].record.next = &sources_[1].record;
    // request_.data points into this copy, so the caller's vector need not outlive Begin.
    description_ = description;
    frames_ = frames;
    timeBase_ = TimeBaseNew();
    // The effect must know the time base before the first frame, since DrawFrame passes the time
    // by moving this clock.
    ComponentSendRequest(effect_, CodecRequestSetTimeBase, timeBase_);
    MatrixSetIdentity(&matrix_);
    clock_ = {0, kTransitionTimeScale, kTransitionDuration};
    sequence_ = ++g_sequences;
    request_.sequence = sequence_;
    request_.imageDescription = imageDescription_;
    request_.data = description_.data();
    request_.bytesAvailable = static_cast<uint32_t>(description_.size());
    request_.frameNumber = 0;
    request_.capabilities = &capabilities_;
    // The fields run top, left, bottom, right, so height comes before width.
    request_.sourceRect = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    request_.matrix = &matrix_;
    request_.quality = 512;
    request_.frameClock = &clock_;
    request_.sources = &sources_[0].record;
    request_.sourceChangeSeed = kSourceSeed;
    prepared_ = false;
    return noErr;
}

// Frames may be drawn in any order or repeated, as the time is computed from index alone. After
// End, or before a successful Begin, the call fails because no effect is open.
ComponentResult TransitionPlayer::DrawFrame(int index) {
    if (effect_ == ComponentInstance::None || index < 0 || index >= frames_) return ErrBadParameter;
    TimeBaseSetTime(timeBase_, TransitionFrameTime(index, frames_), kTransitionTimeScale);
    const int height = request_.destinationRect.bottom - request_.destinationRect.top;
    request_.startLine = 0;
    request_.stopLine = height;
    // Each frame is a single band, both first and last. The new-sequence and destination flags are
    // added until preparation has succeeded.
    request_.changeFlags = kChangeFirstBand | kChangeLastBand | (prepared_ ? 0u : kChangeNewSequence | kChangeDestination);
    request_.sources = &sources_[0].record;
    request_.sourceChangeSeed = kSourceSeed;
    ComponentResult r = noErr;
    if (!prepared_) {
        capabilities_ = {};
        request_.pixelFormatList = nullptr;
        r = ComponentSendRequest(effect_, CodecRequestPrepareDecompress, &request_);
        // A failed preparation leaves prepared_ false, so the next DrawFrame prepares again with
        // the same flags.
        if (r != noErr) return r;
        prepared_ = true;
    }
    return ComponentSendRequest(effect_, CodecRequestDecompressBand, &request_);
}

void TransitionPlayer::End() {
    // The effect closes first, because the requests it was given point to the time base, pixels
    // and descriptions released below.
    if (effect_ != ComponentInstance::None) ComponentClose(effect_);
    effect_ = ComponentInstance::None;
    TimeBaseDispose(timeBase_);
    timeBase_ = TimeBase::None;
    for (Source& s : sources_) {
        HandleFree(s.description);
        HandleFree(s.convertedDescription);
        // Resetting the source clears the freed handles along with the record's pointers, so a
        // second End, such as the destructor's, does not free them again.
        s = Source{};
    }
    HandleFree(imageDescription_);
    imageDescription_ = nullptr;
    frames_ = 0;
    prepared_ = false;
}

}  // namespace host
