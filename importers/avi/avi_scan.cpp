// Finding the chunks of 'movi' by reading the list itself: whole, for files
// without an index, or as far as the data has arrived, for progressive
// imports.
#include "importers/avi/avi_import.h"

namespace avi {
namespace {

// 'rec ' lists sit directly in 'movi'; deeper nesting holds no chunks a
// writer makes and is not followed.
constexpr uint8_t kMaxListDepth = 4;
// A chunk header is read once this many bytes from it have arrived.
constexpr int64_t kHeaderProbe = 28;

int64_t Padded(uint32_t size) { return int64_t{size} + (size & 1); }

}  // namespace

OSErr ScanMovi(AviImporterState& s, int64_t p) {
    int64_t remaining = 0;
    if (OSErr e = OpenMoviList(s, p, &remaining); e != 0) return e;
    while (remaining > 8) {
        // A 'movi' cut short by the end of the data ends where the data does.
        if (s.position + 8 > s.dataSize) break;
        AviChunkRecord chunk;
        if (OSErr e = ReadChunkHeader(s, &chunk); e != 0) return e;
        if (chunk.id == kList) {
            if (s.scanDepth < kMaxListDepth) {
                s.scanDepth++;
                const OSErr e = ScanMovi(s, chunk.position);
                s.scanDepth--;
                if (e != 0) return e;
            }
        } else if (remaining - int64_t{chunk.size} - 8 >= 0) {
            if (OSErr e = AddChunk(s, chunk, 1); e != 0) return e;
        }
        remaining -= 8 + Padded(chunk.size);
        if (remaining < 0) break;
        Seek(s, chunk.position + 8 + Padded(chunk.size));
    }
    return 0;
}

OSErr ScanAvailable(AviImporterState& s, int64_t limit, bool nested, bool* outDone, bool* outChanged) {
    *outDone = false;
    const Media soundMedia = s.soundTrack != Track::None ? TrackGetMedia(s.soundTrack) : Media::None;
    const Media videoMedia = s.videoTrack != Track::None ? TrackGetMedia(s.videoTrack) : Media::None;
    const TimeValue soundBefore = soundMedia != Media::None ? MediaGetDuration(soundMedia) : 0;
    const TimeValue videoBefore = videoMedia != Media::None ? MediaGetDuration(videoMedia) : 0;
    // Once all the data has arrived, the last headers are read even when
    // fewer than 28 bytes follow them: otherwise a small last chunk would
    // never be reached and the import would never end.
    const bool allArrived = s.availableSize >= s.dataSize;
    OSErr result = 0;
    // Inside a list (entered only once all of it has arrived) every header is there.
    const int64_t probe = allArrived || nested ? 8 : kHeaderProbe;
    while (s.scanPosition + probe <= limit) {
        Seek(s, s.scanPosition);
        AviChunkRecord chunk;
        if ((result = ReadChunkHeader(s, &chunk)) != 0) break;
        if (chunk.id == kList) {
            // The list ends 8 bytes after its header's size counts from.
            int64_t listEnd = chunk.position + 8 + int64_t{chunk.size};
            if (listEnd > limit) {
                if (!allArrived) break;
                listEnd = limit;   // a list cut by the end of the data
            }
            int64_t size = 0;
            if ((result = OpenMoviList(s, chunk.position, &size)) != 0) break;
            if (s.scanDepth < 4) {
                s.scanDepth++;
                s.scanPosition = chunk.position + 12;
                bool innerDone = false;
                result = ScanAvailable(s, listEnd, true, &innerDone, nullptr);
                s.scanDepth--;
                if (result != 0) break;
            }
            s.scanPosition = chunk.position;
        } else if (chunk.size == 0) {
            s.pendingEmptyChunks++;
        } else {
            const uint32_t count = s.pendingEmptyChunks + 1;
            s.pendingEmptyChunks = 0;
            if ((result = AddChunk(s, chunk, count)) != 0) break;
        }
        s.scanPosition += 8 + Padded(chunk.size);
        if (s.scanPosition >= s.moviEnd) {
            *outDone = true;
            break;
        }
    }
    // With all the data there, a scan that can read no further header has
    // reached the end of what the file holds.
    if (!nested && result == 0 && !*outDone && allArrived && s.scanPosition + 8 > limit) *outDone = true;
    if (!nested) {
        bool changed = false;
        if (soundMedia != Media::None) {
            const TimeValue now = MediaGetDuration(soundMedia);
            if (now > soundBefore) {
                TrackInsertMedia(s.soundTrack, -1, soundBefore, now - soundBefore, 0x10000);
                changed = true;
            }
        }
        if (videoMedia != Media::None) {
            const TimeValue now = MediaGetDuration(videoMedia);
            if (now > videoBefore) {
                TrackInsertMedia(s.videoTrack, -1, videoBefore, now - videoBefore, 0x10000);
                changed = true;
            }
        }
        if (changed) s.progressiveFilled = 1;
        if (outChanged != nullptr) *outChanged = changed;
    }
    return result;
}

}  // namespace avi
