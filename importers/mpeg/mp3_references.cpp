// The sample references of the sound media: packets of a fixed-rate stream
// added at once, and the frames of a variable-rate stream, one reference
// each, walked buffer by buffer (the first load, then idle requests).
#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/mpeg/mpeg_header.h"
#include "importers/mpeg/mp3_import_state.h"
#include "platform/memory.h"

namespace mp3import {
namespace {

// One in 16.16 fixed point, so the inserted media plays at its own speed.
constexpr Fixed kRateOne = 0x10000;

ComponentResult AddOne(MpegImporterState& s, const SampleReferenceRecord& r) {
    return MediaAddSampleReferences64(s.media, s.description, 1, &r, nullptr);
}

// With the other tag, idOrLayer is a mask holding 1 << (layer - 1), as ScanBlock stores it: 1 for
// layer 1, 2 for layer 2.
bool HeaderLayerMatches(const CMpegHeader& h, const MpegWaveFormatRecord& w) {
    if (w.formatTag == kWaveTagLayer3) return h.layer == 3;
    return (1u << (h.layer - 1)) == w.idOrLayer;
}

}  // namespace

ComponentResult AddFixedRateReferences(MpegImporterState& s, TimeValue time) {
    const MpegWaveFormatRecord& w = s.wave;
    const bool layer3 = w.formatTag == kWaveTagLayer3;
    if (layer3 && !s.describeVariable) {
        const uint32_t channels = std::max<uint32_t>(w.channels, 1);
        const int64_t bytesPerFrame = int64_t{channels} * w.blockSizeOrModes;
        // The channel factor must match BuildSoundDescription's fixed-rate form. Stereo blocks of
        // 417 bytes with one 1152-sample frame give 834 bytes and 2304 samples here, so a full
        // chunk of 30 is 25020 bytes and 69120 samples.
        const int64_t samplesPerPacket = int64_t{s.samplesPerFrame} * channels * w.framesPerBlockOrModeExtensions;
        if (bytesPerFrame <= 0 || samplesPerPacket <= 0) return ErrBadParameter;
        while (s.remaining > 0) {
            const int64_t chunk = std::min<int64_t>(s.remaining, 30 * bytesPerFrame);
            const int64_t count = chunk / bytesPerFrame * samplesPerPacket;
            // A tail shorter than bytesPerFrame counts as 0 samples and gets no reference, but the
            // position still moves past it, which ends the loop.
            if (count > 0) {
                const SampleReferenceRecord r{s.position, static_cast<uint32_t>(chunk), 1,
                                              static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX)), 0};
                if (ComponentResult e = AddOne(s, r); e != 0) return e;
            }
            s.position += chunk;
            s.remaining -= chunk;
        }
        const TimeValue duration = MediaGetDuration(s.media);
        s.samplesAdded = duration;
        return TrackInsertMedia(s.track, time, 0, duration, kRateOne);
    }
    // Packets of blk bytes lasting spf x frames-per-block samples, half a
    // second of them a call.
    const uint32_t blk = layer3 ? w.blockSizeOrModes : w.blockAlign;
    const uint32_t framesPerBlock = layer3 ? std::max<uint32_t>(w.framesPerBlockOrModeExtensions, 1) : 1;
    const int64_t packetDuration = int64_t{s.samplesPerFrame} * framesPerBlock;
    // A packet of no bytes or no time would never move the loop on.
    if (blk == 0 || packetDuration == 0) return ErrBadParameter;
    // At 44100 Hz with 1152-sample packets this is 44100 / 2304 = 19 packets. Packets longer than
    // half a second still go one a call.
    const int64_t perCall = std::max<int64_t>(1, s.sampleRate / (2 * packetDuration));
    bool overflow = false;
    while (s.remaining >= blk && !overflow) {
        int64_t packets = std::min<int64_t>(perCall, s.remaining / blk);
        // samplesAdded is a 32-bit total, so the last reference is cut to the packets that still
        // fit, and the flag then ends the loop.
        while (packets > 0 && s.samplesAdded + packets * packetDuration > INT32_MAX) {
            --packets;
            overflow = true;
        }
        if (packets == 0) break;
        const SampleReferenceRecord r{s.position, static_cast<uint32_t>(packets * blk),
                                      static_cast<uint32_t>(packetDuration), static_cast<uint32_t>(packets), 0};
        if (ComponentResult e = AddOne(s, r); e != 0) return e;
        s.samplesAdded += static_cast<int32_t>(packets * packetDuration);
        s.position += packets * blk;
        s.remaining -= packets * blk;
    }
    return TrackInsertMedia(s.track, time, 0, s.samplesAdded, kRateOne);
}

// The count goes back to 0 even when the call fails, so a failed batch is not added twice. The
// array itself stays allocated for the next batch.
ComponentResult FlushReferences(MpegImporterState& s) {
    if (s.referenceCount == 0) return 0;
    const ComponentResult e = MediaAddSampleReferences64(s.media, s.description,
                                                         static_cast<int32_t>(s.referenceCount), s.references, nullptr);
    s.referenceCount = 0;
    return e;
}

void FreeReferences(MpegImporterState& s) {
    PtrFree(reinterpret_cast<Ptr>(s.references));
    s.references = nullptr;
    s.referenceCapacity = 0;
    s.referenceCount = 0;
}

// Answers the bytes used up and leaves readOffset to the caller, which must advance it by that
// amount before the next call. A result of 0 means no progress: no array, no whole frame at the
// start, or a full sample count.
uint32_t WalkFrames(MpegImporterState& s, const uint8_t* data, uint32_t n, ComponentResult* error) {
    *error = 0;
    if (s.references == nullptr || s.referenceCapacity == 0) return 0;
    const uint32_t spf = s.samplesPerFrame;
    uint32_t p = 0;
    while (n - p >= 4) {
        CMpegHeader h;
        // A frame of this stream: its rate, its channels and its layer (a
        // header of another layer is a false sync, not a frame).
        if (!h.Parse(LoadBigEndian32(data + p)) || h.sampleRate != s.wave.sampleRate || h.channels != s.wave.channels ||
            !HeaderLayerMatches(h, s.wave) || h.frameLengthBits < 32) {
            ++p;
            continue;
        }
        const uint32_t length = h.frameLengthBits / 8;
        // A frame cut off by the end of the buffer is not consumed, so the next read starts at its
        // header.
        if (length > n - p) break;
        if (int64_t{s.samplesAdded} + spf > INT32_MAX) return 0;
        s.samplesAdded += static_cast<int32_t>(spf);
        s.references[s.referenceCount++] = {s.readOffset + p, length, spf, 1, 0};
        if (s.referenceCount == s.referenceCapacity) {
            if (ComponentResult e = FlushReferences(s); e != 0) {
                *error = e;
                return p;
            }
            // FlushReferences has already zeroed referenceCount, so the capacity stands for the
            // batch just added: 19 frames of 1152 samples make 21888.
            s.durationPending += static_cast<int32_t>(s.referenceCapacity * spf);
        }
        p += length;
    }
    return p;
}

ComponentResult FirstVariableLoad(MpegImporterState& s, bool* notFinished) {
    *notFinished = false;
    const uint32_t spf = s.samplesPerFrame;
    // Half a second of frames a batch, and at least one, since WalkFrames does nothing with a
    // capacity of 0.
    s.referenceCapacity = std::max<uint32_t>(1, spf == 0 ? 1 : s.sampleRate / (2 * spf));
    s.references = static_cast<SampleReferenceRecord*>(PtrAllocClear(
        static_cast<Size>(s.referenceCapacity * sizeof(SampleReferenceRecord))));
    if (s.references == nullptr) return MemLastError() != 0 ? MemLastError() : ErrOutOfMemory;
    s.referenceCount = 0;
    // bytesLeft is what the walk counts down. remaining keeps the full size, which
    // VariableRateFrameCount needs for its estimate.
    s.bytesLeft = s.remaining;
    bool stopped = false;
    ComponentResult error = 0;
    for (;;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.bytesLeft, s.bufferSize));
        if (n < 4) break;
        if (const ComponentResult r = ReadData(s, s.readOffset, s.buffer, n); r != 0) {
            // Data that has not arrived yet is read again by idle requests.
            stopped = !(r == ErrDataNotAvailable && s.deferred);
            break;
        }
        const uint32_t consumed = WalkFrames(s, s.buffer, n, &error);
        if (error != 0) return error;
        // Without progress the same bytes would be read again forever, so the load ends for good
        // here.
        if (consumed == 0 || consumed > n) {
            stopped = true;
            break;
        }
        s.bytesDone += consumed;
        s.readOffset += consumed;
        s.bytesLeft -= consumed;
        // Done after the counters above have moved, because the estimate divides by bytesDone and
        // scales by samplesAdded.
        if (s.estimatedFrames == 0 && (s.deferred || s.incremental)) {
            bool found = false;
            s.estimatedFrames = VariableRateFrameCount(s, s.buffer, n, &found);
        }
        if (s.deferred) break;
        if (s.incremental && s.bytesDone >= s.loadBudget) break;
    }
    const bool more = !stopped && (s.deferred || (s.incremental && s.bytesLeft >= 4));
    // A part-filled batch is flushed when the walk is over or nothing has been inserted yet. With
    // 50 frames of 1152 samples and batches of 19, WalkFrames has flushed 38 frames (43776
    // samples); the other 12 go now and the pending duration becomes 57600.
    if (!(s.durationInserted > 0 && more)) {
        if (ComponentResult e = FlushReferences(s); e != 0) return e;
        s.durationPending = s.samplesAdded - s.durationInserted;
    }
    *notFinished = more;
    // While more is to come, the array and its unflushed entries stay for the idle requests.
    if (!more) FreeReferences(s);
    return 0;
}

}  // namespace mp3import
