// The import from a data reference and its continuation at idle time: the
// data handler, leading tags, the stream parameters, the sound track, its
// sample references (all at once, or a buffer at a time with a placeholder
// track standing for what has not arrived) and the trailing tags.
#include <algorithm>
#include <climits>
#include <cstring>

#include "importers/mpeg/mp3_import.h"
#include "platform/atoms.h"
#include "platform/fixmath.h"
#include "platform/memory.h"
#include "platform/ticks.h"

namespace mp3import {
namespace {

// Turns an MPEG audio data reference into a sound track of a movie. ImportDataRef opens the data
// handler, measures the range, steps over leading tags, learns the stream and then adds sample
// references, fixed-rate ones in one call, variable-rate ones through LoadVariableRate. When that
// load is unfinished, ImportIdle reads on from readOffset, a buffer per call, until FinishImport
// inserts the rest and releases everything. All steps share MpegImporterState, where position and
// remaining describe the unread audio, and samplesAdded, durationPending and durationInserted
// track what has reached the track.
constexpr Fixed kRateOne = 0x10000;
constexpr uint32_t kReadChunk = 0xA000;
constexpr uint32_t kLocalLoadBudget = 0xA00000;
constexpr int32_t kNumericHint = 112000;
constexpr OSType kDontBlockFlag = FourCharCode("dbcs");
constexpr uint32_t kUpdateAction = 1037;
constexpr uint32_t kIdleCallsBetweenChecks = 10;
constexpr uint32_t kIdleCallsBeforeUpdate = 40;

// Ends an outstanding read-ahead before closing, because that read writes into savedBuffer.
// Callers therefore run this ahead of FreeBigBuffer, which frees the memory savedBuffer may point
// to.
void CloseDataHandler(MpegImporterState& s) {
    if (s.dataHandler == ComponentInstance::None) return;
    if (s.readAheadPending && s.savedBuffer != nullptr) DataHandlerFinishReads(s.dataHandler, s.savedBuffer, 1);
    ComponentClose(s.dataHandler);
    s.dataHandler = ComponentInstance::None;
    s.readAheadPending = 0;
}

void FreeDescription(MpegImporterState& s) {
    HandleFree(s.description);
    s.description = nullptr;
}

// Points buffer into the state record itself, so the record must stay at one address while the
// pointer is in use.
void UseInlineBuffer(MpegImporterState& s) {
    s.buffer = s.inlineBuffer;
    s.bufferSize = s.describeVariable ? kInlineBufferSize : kDefaultBufferSize;
}

void FreeBigBuffer(MpegImporterState& s) {
    if (s.bigBuffer == nullptr) return;
    // Both working pointers may refer to the locked block. They are redirected or cleared before
    // the free so that neither is left dangling.
    if (s.buffer == *s.bigBuffer) UseInlineBuffer(s);
    if (s.savedBuffer == *s.bigBuffer) s.savedBuffer = nullptr;
    HandleUnlock(s.bigBuffer);
    HandleFree(s.bigBuffer);
    s.bigBuffer = nullptr;
}

// Skips the ID3v2 tags before the audio, reading their text. -2048 when a
// tag covers everything.
ComponentResult SkipLeadingTags(MpegImporterState& s) {
    // Several tags may follow one another. With 5,000,000 bytes remaining and a first tag of
    // 4,096, the next pass looks 4,096 bytes further on with 4,995,904 remaining.
    while (s.remaining > 10) {
        uint8_t head[14] = {};
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.remaining, 14));
        // A failed read only ends the search for tags; the import goes on from the current
        // position, and LearnStream reports the error if the data really can't be read.
        if (ReadData(s, s.position, head, n) != 0) break;
        const Id3v2Header h = Id3v2ParseHeader(head, n);
        if (h.totalSize == 0) break;
        s.remaining -= h.totalSize;
        if (s.remaining <= 0) return ErrNothingImported;
        ReadId3v2Tag(s, s.position, h.totalSize);
        s.position += h.totalSize;
    }
    return 0;
}

// The stream parameters, from the 'wave' property or a scan of the first
// block, and the variable-rate decision.
ComponentResult LearnStream(MpegImporterState& s) {
    // A record supplied from outside is taken as it stands: nothing is read, and neither the scan
    // nor DecideVariableRate runs.
    if (s.waveOverride) {
        if (s.wave.sampleRate == 11025 || s.wave.sampleRate == 22050 || s.wave.sampleRate == 44100) {
            s.wave.blockAlign = 1;
        }
        return 0;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.remaining, s.bufferSize));
    if (n < 4) return ErrNothingImported;
    if (ComponentResult e = ReadData(s, s.position, s.buffer, n); e != 0) return e;
    ScanResult scan;
    if (!ScanBlock(s.buffer, n, s.describeVariable != 0, &scan) || scan.firstFrameOffset < 0) {
        return ErrNothingImported;
    }
    s.wave = scan.wave;
    // Moves the audio start to the first frame. If the scan finds it at offset 300, position grows
    // by 300 and remaining shrinks by 300, so later reads begin on a frame.
    s.remaining -= scan.firstFrameOffset;
    s.position += scan.firstFrameOffset;
    // The header search needs the first frame at the start of the block.
    const uint8_t* block = s.buffer;
    uint32_t blockSize = n;
    if (scan.firstFrameOffset != 0) {
        blockSize = 0;   // junk before the first frame: no "Xing"/"VBRI" header is looked for
    }
    return DecideVariableRate(s, block, blockSize, scan);
}

// The data handler calls this when a read-ahead ends, whatever the result. The error can be
// ignored because idle reads the same bytes again through ReadData.
void ReadAheadEnded(Ptr, uintptr_t refcon, OSErr) {
    auto* s = reinterpret_cast<MpegImporterState*>(refcon);
    if (s != nullptr) s->readAheadPending = 0;
}

// Starts the read of the next piece that the data handler may fetch while
// the movie plays; its bytes are read again by idle.
void StartReadAhead(MpegImporterState& s) {
    if (s.savedBuffer == nullptr || s.bytesLeft <= 0) return;
    if (ComponentCanDo(s.dataHandler, DataHandlerRequestReadWithCompletion) <= 0) return;
    // The completion read takes a 32-bit offset, so beyond 4 GB there is no read-ahead and idle
    // simply reads without it.
    if (s.readOffset > UINT32_MAX) return;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.savedBufferSize, s.bytesLeft));
    // Set before the call, since the completion may run before the call returns; setting it
    // afterwards would overwrite the cleared flag and leave a read pending that has already ended.
    s.readAheadPending = 1;
    if (DataHandlerReadWithCompletion(s.dataHandler, s.savedBuffer, static_cast<uint32_t>(s.readOffset), n,
                                      s.readCallback, reinterpret_cast<uintptr_t>(&s)) != 0) {
        s.readAheadPending = 0;
    }
}

// The 'gnrc' track that stands for the part of the sound not yet loaded.
ComponentResult MakePlaceholder(MpegImporterState& s, TimeValue time) {
    // The product is formed in 64 bits and capped to fit a TimeValue. 1,000 frames of 1,152
    // samples give 1,152,000; the cap takes effect above 1,864,135 such frames.
    const int64_t samples = std::min<int64_t>(int64_t{s.estimatedFrames} * s.samplesPerFrame, INT32_MAX);
    Track t = MovieNewTrack(s.movie, 0, 0, 0);
    if (OSErr e = MovieLastError(); e != 0 || t == Track::None) return e != 0 ? e : ErrInvalidMovieObject;
    Handle empty = HandleAllocClear(0);
    const Media m = TrackNewMedia(t, kGenericMediaType, MediaGetTimeScale(s.media), empty, kDataRefNull);
    HandleFree(empty);
    OSErr e = MovieLastError();
    if (e == 0 && m != Media::None) {
        // One reference with one sample lasting the whole estimated duration, and no data behind
        // it. The media shares the sound's time scale, so the duration is counted in audio
        // samples.
        const SampleReference32Record r{0, 0, static_cast<uint32_t>(samples), 1, 0};
        e = MediaAddSampleReferences32(m, s.description, 1, &r, nullptr);
        if (e == 0) e = TrackInsertMedia(t, time, 0, static_cast<TimeValue>(samples), kRateOne);
    } else if (e == 0) {
        e = ErrInvalidMovieObject;
    }
    if (e != 0) {
        MovieDisposeTrack(t);
        return e;
    }
    s.placeholderTrack = t;
    s.placeholderDuration = static_cast<int32_t>(samples);
    return 0;
}

// Runs the first load and inserts what it yielded at the requested time. If idle must go on, it
// also sets up the placeholder, switches to the larger buffer and starts the read-ahead. On an
// error it returns at once and leaves the cleanup to ImportDataRef.
ComponentResult LoadVariableRate(MpegImporterState& s, Handle dataRef, OSType type, TimeValue time,
                                 TimeValue* outDuration, uint32_t* outFlags) {
    (void)dataRef;
    s.deferred = s.idleAllowed && !s.allLocal;
    s.incremental = s.idleAllowed && s.allLocal && type != kDataRefHandle;
    s.readOffset = s.position;
    s.samplesAdded = s.durationPending = s.durationInserted = 0;
    s.bytesDone = 0;
    // In this mode the first load keeps the small inline buffer, and the big one only takes over
    // for idle, so the import call itself does little reading.
    const bool nonBlockingIdle = s.idleAllowed && s.nonBlocking;
    s.savedBuffer = s.buffer;
    s.savedBufferSize = s.bufferSize;
    // The big block is worth having only when the data exceeds the current buffer. If the
    // allocation fails, savedBuffer still names the inline buffer and loading continues with that.
    if (s.allLocal && s.remaining > s.bufferSize) {
        const Size size = static_cast<Size>(std::min<int64_t>(s.remaining, kBigBufferSize));
        OSErr err = 0;
        s.bigBuffer = TempHandleAlloc(size, &err);
        if (s.bigBuffer != nullptr) {
            HandleLock(s.bigBuffer);
            s.savedBuffer = *s.bigBuffer;
            s.savedBufferSize = static_cast<uint32_t>(size);
            if (!nonBlockingIdle) {
                s.buffer = s.savedBuffer;
                s.bufferSize = s.savedBufferSize;
            }
        }
    }
    // Local data may load up to 10 MB in this call; otherwise the budget is a single buffer's
    // worth.
    s.loadBudget = s.allLocal && !nonBlockingIdle ? kLocalLoadBudget : s.bufferSize;
    MediaSetNumericHint(s.media, kNumericHint);
    bool notFinished = false;
    if (ComponentResult e = FirstVariableLoad(s, &notFinished); e != 0) return e;
    if (notFinished) *outFlags |= kImportOutNeedsIdle;
    // Media time 0 is right here because the counters were reset above, so the pending samples are
    // the first in the media.
    if (s.durationPending > 0) {
        if (ComponentResult e = TrackInsertMedia(s.track, time, 0, s.durationPending, kRateOne); e != 0) return e;
    }
    *outDuration = std::max<TimeValue>(0, TrackGetDuration(s.track) - time);
    s.durationInserted += s.durationPending;
    s.durationPending = 0;
    if (notFinished) {
        // Without a frame estimate there is no length to stand in for, so no placeholder is made
        // and the reported duration covers only the loaded part.
        if (s.estimatedFrames != 0) {
            if (ComponentResult e = MakePlaceholder(s, time); e != 0) return e;
            *outDuration = std::max<TimeValue>(0, TrackGetDuration(s.placeholderTrack) - time);
            s.startTicks = TicksNow();
            s.startDuration = static_cast<uint32_t>(s.durationInserted);
        }
        // From here on idle reads into the same buffer the read-ahead uses, which is why
        // ImportIdle ends a pending read-ahead before reading.
        if (s.savedBuffer != nullptr) {
            s.buffer = s.savedBuffer;
            s.bufferSize = s.savedBufferSize;
        }
        StartReadAhead(s);
    }
    return 0;
}

void DisposePlaceholder(MpegImporterState& s) {
    if (s.placeholderTrack == Track::None) return;
    if (TrackGetMovie(s.placeholderTrack) == s.movie) {
        const bool changed = MovieHasChanged(s.movie);
        MovieDisposeTrack(s.placeholderTrack);
        if (!changed) MovieClearChanged(s.movie);
    }
    s.placeholderTrack = Track::None;
    s.placeholderDuration = 0;
}

void SendUpdateAction(MpegImporterState& s) {
    AtomContainer actions{};
    if (AtomContainerNew(&actions) != 0) return;
    Atom action{};
    // The action number is stored big-endian, as atom data is: 1037 becomes the bytes 0, 0, 4, 13.
    const uint8_t which[4] = {uint8_t(kUpdateAction >> 24), uint8_t(kUpdateAction >> 16),
                              uint8_t(kUpdateAction >> 8), uint8_t(kUpdateAction)};
    if (AtomInsertChild(actions, Atom{}, FourCharCode("actn"), 1, 0, 0, nullptr, &action) == 0 &&
        AtomInsertChild(actions, action, FourCharCode("whic"), 1, 0, 4, which, nullptr) == 0) {
        MovieRunActionContainer(s.movie, 0, actions);
    }
    AtomContainerFree(actions);
}

// Whether playback is about to reach the end of what is loaded.
bool PlaybackNearLoadedEnd(MpegImporterState& s) {
    if (MovieGetRate(s.movie) <= 0) return false;
    TimeValue start = 0, duration = 0;
    MovieGetActiveSegment(s.movie, &start, &duration);
    // A segment start of -1 means that no active segment is set, so the movie's full duration is
    // the end.
    const int64_t end = start == -1 ? MovieGetDuration(s.movie) : int64_t{start} + duration;
    // The threshold is two seconds in movie units: at a time scale of 600 the answer is true with
    // 1,199 units left and false with 1,200.
    return end - MovieGetTime(s.movie, nullptr) < 2 * int64_t{MovieGetTimeScale(s.movie)};
}

// Ends an import that produced a track. The batch is flushed first, because flushing may still add
// samples and needs the description, which is freed below.
void FinishImport(MpegImporterState& s) {
    ComponentResult e = FlushReferences(s);
    // Samples in the media that the track doesn't show yet. With 500,000 added and 480,000
    // inserted, the last 20,000 are appended from media time 480,000.
    const int32_t rest = s.samplesAdded - s.durationInserted;
    if (e == 0 && rest > 0) TrackInsertMedia(s.track, -1, s.durationInserted, rest, kRateOne);
    s.durationInserted = s.samplesAdded;
    s.durationPending = 0;
    s.bytesLeft = 0;
    FreeDescription(s);
    FreeReferences(s);
    CloseDataHandler(s);
    FreeBigBuffer(s);
    s.importActive = 0;
}

}  // namespace

ComponentResult ReadData(MpegImporterState& s, int64_t offset, void* destination, uint32_t size) {
    if (size == 0) return 0;
    if (s.dataHandler == ComponentInstance::None || offset < 0) return ErrBadParameter;
    const ComponentResult r = DataHandlerReadAt64(s.dataHandler, destination, &offset, size);
    // Only a handler without the 64-bit call falls through to the 32-bit one; other errors go back
    // to the caller, including ErrDataNotAvailable, which ImportIdle relies on.
    if (r != ErrUnimplementedSelector) return r;
    if (offset > UINT32_MAX) return ErrBadParameter;
    return DataHandlerReadAt(s.dataHandler, destination, static_cast<uint32_t>(offset), size);
}

// If opening succeeds but starting to read fails, the handler stays in the state, and the caller's
// cleanup must close it.
ComponentResult OpenDataAndRange(MpegImporterState& s, Handle dataRef, OSType type, TimeBase timeBase) {
    if (ComponentResult e = DataHandlerOpenForDataRef(dataRef, type, nullptr, timeBase, 1, &s.dataHandler); e != 0) {
        s.dataHandler = ComponentInstance::None;
        return e;
    }
    return DataHandlerStartReading(s.dataHandler);
}

// Sets dataSize, remaining and position from the handler's size and the range. Validation calls it
// too and restores those three fields afterwards.
ComponentResult MeasureData(MpegImporterState& s) {
    int64_t size = 0;
    ComponentResult e = DataHandlerGetDataSize64(s.dataHandler, &size);
    if (e == ErrUnimplementedSelector) {
        uint32_t size32 = 0;
        e = DataHandlerGetDataSize(s.dataHandler, &size32);
        size = size32;
    }
    if (e != 0) return e;
    s.dataSize = size;
    // The limit is an end offset, not a length: with 5,000,000 bytes of data, a limit of 4,000,000
    // and a start of 1,000,000, 3,000,000 bytes remain.
    if (s.rangeLimit > 0) s.dataSize = std::min(s.dataSize, s.rangeLimit);
    s.remaining = s.dataSize - s.rangeStart;
    if (s.remaining <= 0) return ErrNothingImported;
    s.position = s.rangeStart;
    return 0;
}

ComponentResult ImportDataRef(MpegImporterState* sp, Handle dataRef, OSType type, Movie movie, Track,
                              Track* outTrack, TimeValue time, TimeValue* outDuration, uint32_t inFlags,
                              uint32_t* outFlags) {
    if (sp == nullptr || outFlags == nullptr) return ErrBadParameter;
    MpegImporterState& s = *sp;
    *outFlags = 0;
    if ((inFlags & 6) != 0) return ErrBadParameter;
    if (dataRef == nullptr || movie == Movie::None) return ErrBadParameter;
    TimeValue ignoredDuration = 0;
    if (outDuration == nullptr) outDuration = &ignoredDuration;
    // A second import starts from a clean state.
    FinishImportOnClose(s);
    s.samplesAdded = s.durationPending = s.durationInserted = 0;
    s.bytesDone = s.bytesLeft = 0;
    s.idleAllowed = (inFlags & kImportInIdleAllowed) != 0;
    s.movie = movie;
    s.track = Track::None;
    s.media = Media::None;
    s.trailingTagsRead = 0;
    s.estimatedFrames = 0;
    s.idleCalls = s.idleCallsSinceCheck = 0;
    OSErr refused = 0;
    // The refusal can return directly because nothing has been opened or created yet.
    if (!ContextAllowsDataRef(MovieGetContext(movie, 0), dataRef, type, &refused)) {
        return refused != 0 ? refused : ErrDataRefRefused;
    }
    ComponentResult e = OpenDataAndRange(s, dataRef, type, MovieGetTimeBase(movie));
    if (e == 0 && !s.allLocal) {
        uint32_t info = 0;
        // Data counts as local when the handler says so, or when it offers no asynchronous size
        // request.
        s.allLocal = (DataHandlerGetInfoFlags(s.dataHandler, &info) == 0 && (info & kDataHandlerInfoLocal) != 0) ||
                     ComponentCanDo(s.dataHandler, DataHandlerRequestGetDataSizeAsync) <= 0;
    }
    if (e == 0) e = MeasureData(s);
    if (e == 0) {
        const int64_t start = s.rangeStart;
        const int64_t size = s.remaining;
        // The 32-bit form is tried only when both values fit in 32 bits. Neither result stops the
        // import.
        if (DataHandlerSetReadRange64(s.dataHandler, 0, &start, &size, kReadChunk) != 0 && (start >> 32) == 0 &&
            (size >> 32) == 0) {
            DataHandlerSetReadRange(s.dataHandler, 0, static_cast<uint32_t>(start), static_cast<uint32_t>(size),
                                    kReadChunk);
        }
        UseInlineBuffer(s);
        e = SkipLeadingTags(s);
    }
    if (e == 0) e = LearnStream(s);
    if (e == 0) {
        s.samplesPerFrame = SamplesPerFrameOf(s.wave);
        s.sampleRate = s.wave.sampleRate;
        // The sample rate becomes the media's time scale, which is signed, so zero and values
        // above INT32_MAX are turned away before the track is made.
        if (s.samplesPerFrame == 0 || s.sampleRate == 0 || s.sampleRate > INT32_MAX) e = ErrBadParameter;
    }
    if (e == 0) e = BuildSoundDescription(s.wave, &s.description);
    if (e == 0) {
        s.track = MovieNewTrack(movie, 0, 0, 256);
        e = MovieLastError();
        if (e == 0 && s.track == Track::None) e = ErrInvalidMovieObject;
        if (e == 0) {
            s.media = TrackNewMedia(s.track, kSoundMediaType, static_cast<TimeScale>(s.sampleRate), dataRef, type);
            e = MovieLastError();
            if (e == 0 && s.media == Media::None) e = ErrInvalidMovieObject;
        }
        if (e == 0) TrackSetEnabled(s.track, true);
    }
    if (e == 0) {
        s.importActive = 1;
        if (WaveIsVariable(s.wave)) {
            e = LoadVariableRate(s, dataRef, type, time, outDuration, outFlags);
        } else {
            // Trailing tags come off remaining first, so that their bytes aren't referenced as
            // audio.
            if (s.allLocal) ReadTrailingTags(s);
            e = AddFixedRateReferences(s, time);
            // Marks all samples as inserted, so FinishImport doesn't insert them a second time.
            s.durationInserted = s.samplesAdded;
            if (e == 0) *outDuration = std::max<TimeValue>(0, TrackGetDuration(s.track) - time);
        }
    }
    if (e == 0 && s.allLocal && !s.trailingTagsRead) ReadTrailingTags(s);
    // A failed import leaves no track behind: the placeholder and the sound track go, the output
    // flags are cleared and the state is released.
    if (e != 0) {
        DisposePlaceholder(s);
        if (s.track != Track::None) MovieDisposeTrack(s.track);
        s.track = Track::None;
        s.media = Media::None;
        *outFlags = 0;
        FinishImportOnClose(s);
        return e;
    }
    *outFlags |= kImportOutTrackCreated;
    if ((*outFlags & kImportOutNeedsIdle) == 0) FinishImport(s);
    if (outTrack != nullptr) *outTrack = s.track;
    return 0;
}

ComponentResult ImportIdle(MpegImporterState* sp, uint32_t, uint32_t* outFlags) {
    if (sp == nullptr || outFlags == nullptr) return ErrBadParameter;
    MpegImporterState& s = *sp;
    *outFlags = 0;
    if (s.movie == Movie::None) {
        *outFlags = kImportOutComplete;
        return ErrBadParameter;
    }
    if (!s.importActive) {
        *outFlags = kImportOutComplete;
        return 0;
    }
    // The read-ahead into the working buffer ends before the buffer is
    // read into again.
    if (s.readAheadPending && s.savedBuffer == s.buffer) DataHandlerFinishReads(s.dataHandler, s.savedBuffer, 1);
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.bytesLeft, s.bufferSize));
    if (n < 4) n = 0;
    if (n > 0) {
        const ComponentResult r = ReadData(s, s.readOffset, s.buffer, n);
        // Returns before any counter or offset changes, so the next idle call retries the same
        // read.
        if (r == ErrDataNotAvailable) return r;
        // Any other read error ends the import with what is already loaded, as does running out of
        // data; the caller still gets 0 and the complete flag.
        if (r != 0) n = 0;
    }
    const bool flagSet = MovieSetFlagProperty(kDontBlockFlag, s.movie, 1) == 0;
    bool finished = true;
    if (n > 0) {
        ComponentResult error = 0;
        const uint32_t consumed = WalkFrames(s, s.buffer, n, &error);
        // Idle goes on only if the walk made progress; zero bytes consumed would otherwise repeat
        // the same read forever.
        if (error == 0 && consumed > 0 && consumed <= n) {
            if (s.durationPending > 0) {
                TrackInsertMedia(s.track, -1, s.durationInserted, s.durationPending, kRateOne);
            }
            s.durationInserted += s.durationPending;
            s.durationPending = 0;
            s.bytesDone += consumed;
            // Advances by the bytes consumed, not read. If 65,000 of 65,536 are consumed, the
            // remaining 536 are read again at the start of the next block.
            s.readOffset += consumed;
            s.bytesLeft -= consumed;
            finished = false;
        }
    }
    if (finished) FinishImport(s);
    ++s.idleCalls;
    ++s.idleCallsSinceCheck;
    if (finished) {
        DisposePlaceholder(s);
        SendUpdateAction(s);
    } else {
        bool urgent = false;
        // Playback is checked on calls 10, 20 and 30; call 40 sends the update regardless. Either
        // way both counters restart after an update.
        if (s.idleCallsSinceCheck >= kIdleCallsBetweenChecks && s.idleCalls < kIdleCallsBeforeUpdate) {
            urgent = PlaybackNearLoadedEnd(s);
            s.idleCallsSinceCheck = 0;
        }
        if (urgent || s.idleCalls >= kIdleCallsBeforeUpdate) {
            SendUpdateAction(s);
            s.idleCalls = s.idleCallsSinceCheck = 0;
        }
    }
    // Cleared only if this call managed to set it, and after the track edits and update action are
    // done.
    if (flagSet) MovieSetFlagProperty(kDontBlockFlag, s.movie, 0);
    if (finished) *outFlags |= kImportOutComplete;
    return 0;
}

// Releases everything without flushing or inserting, unlike FinishImport. It can be repeated,
// since each step leaves its field empty, and it also serves as the reset at the start of an
// import.
void FinishImportOnClose(MpegImporterState& s) {
    CloseDataHandler(s);
    DisposePlaceholder(s);
    FreeDescription(s);
    FreeReferences(s);
    FreeBigBuffer(s);
    s.importActive = 0;
}

DataHandlerCompletion ReadAheadCompletion() { return &ReadAheadEnded; }

}  // namespace mp3import
