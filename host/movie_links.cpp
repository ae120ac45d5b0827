// What media handlers ask of the movie model beside samples: track
// references, the edit at a time, usage flags, input tables and each
// media's handler instance.
#include <algorithm>

#include "common/byte_order.h"
#include "host/movie_model_internal.h"
#include "platform/fixmath.h"
#include "platform/media_handlers.h"
#include "platform/memory.h"

using namespace host;

namespace {

// A null source yields a new empty container, so a media without an input table still copies as a
// valid one.
OSErr CopyContainer(AtomContainer from, AtomContainer* out) {
    if (from == nullptr) return AtomContainerNew(out);
    // The copy trusts the container's own total size: it must be held.
    const Size held = *from == nullptr ? 0 : HandleGetSize(from);
    // The total takes four bytes to read; an emptied handle counts as holding none. A container
    // that holds 20 bytes but claims 64 is refused, while one that claims less than it holds is
    // accepted.
    if (held < 4) return ErrAtomContainerBad;
    const uint32_t total = LoadBigEndian32(*from);
    if (total > static_cast<uint32_t>(held)) return ErrAtomContainerBad;
    return AtomCopyToNewContainer(from, kAtomRoot, out);
}

}  // namespace

namespace host {

// Closes the media's handler, frees its input table and removes references to the track from the
// movie's tracks. The track and media objects themselves stay.
void ReleaseTrackLinks(Track track) {
    TrackObject* t = FindTrack(track);
    if (t == nullptr) return;
    if (MediaObject* m = FindMedia(t->media)) {
        const ComponentInstance handler = m->handler;
        // Cleared before the close, so that code reached from the closing handler does not find
        // the instance that is going away.
        m->handler = ComponentInstance::None;
        if (handler != ComponentInstance::None) ComponentClose(handler);
        // Closing the handler may have reached back into the model.
        if ((m = FindMedia(FindTrack(track) == nullptr ? Media::None : FindTrack(track)->media)) != nullptr) {
            AtomContainerFree(m->inputTable);
            m->inputTable = nullptr;
        }
    }
    // Looked up afresh because the pointer from before the close may no longer be valid.
    t = FindTrack(track);
    if (t == nullptr) return;
    if (MovieObject* movie = FindMovie(t->movie)) {
        for (Track other : movie->tracks) {
            TrackObject* o = FindTrack(other);
            if (o == nullptr) continue;
            // Drops the reference whatever its type, so that TrackGetReference does not answer a
            // track that is being released.
            std::erase_if(o->references, [track](const auto& r) { return r.second == track; });
        }
    }
}

}  // namespace host

int32_t TrackCountReferences(Track track, OSType type) {
    const TrackObject* t = TrackOrError(track);
    if (t == nullptr) return 0;
    return static_cast<int32_t>(
        std::count_if(t->references.begin(), t->references.end(), [type](const auto& r) { return r.first == type; }));
}

// The index counts from 1 among references of this type only. With references a:T1, b:T2, a:T3,
// type a and index 2 give T3. An index below 1 or past the last match sets ErrBadParameter.
Track TrackGetReference(Track track, OSType type, int32_t index) {
    const TrackObject* t = TrackOrError(track);
    if (t == nullptr) return Track::None;
    int32_t n = 0;
    for (const auto& r : t->references) {
        if (r.first == type && ++n == index) return r.second;
    }
    SetMovieError(ErrBadParameter);
    return Track::None;
}

// Both tracks must belong to the same movie. Adding the same reference twice keeps both entries.
OSErr TrackAddReference(Track track, Track referenced, OSType type, int32_t* outIndex) {
    TrackObject* t = TrackOrError(track);
    if (t == nullptr) return ErrInvalidMovieObject;
    const TrackObject* r = FindTrack(referenced);
    if (r == nullptr || r->movie != t->movie) return FailWithMovieError(ErrInvalidMovieObject);
    t->references.emplace_back(type, referenced);
    // The new entry is last of its type, so the count of that type is also its index.
    if (outIndex != nullptr) *outIndex = TrackCountReferences(track, type);
    if (MovieObject* m = FindMovie(t->movie)) m->changed = true;
    return 0;
}

// Answers an index from 1, or 0 when no edit covers the time. An edit includes its start but not
// its end: with edits 0 to 100 and 100 to 250, time 100 gives 2.
int32_t TrackEditIndexAtTime(Track track, TimeValue time) {
    const TrackObject* t = TrackOrError(track);
    if (t == nullptr) return 0;
    for (size_t i = 0; i < t->edits.size(); ++i) {
        const EditRecord& e = t->edits[i];
        if (time >= e.trackStart && time < e.trackStart + e.trackDuration) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

// Only bits in the mask change: flags 2 with mask 3 turn 5 into 6.
void TrackSetFlagsMasked(Track track, uint32_t flags, uint32_t mask) {
    if (TrackObject* t = TrackOrError(track)) t->usageFlags = (t->usageFlags & ~mask) | (flags & mask);
}

uint32_t TrackGetFlags(Track track) {
    const TrackObject* t = TrackOrError(track);
    return t == nullptr ? 0 : t->usageFlags;
}

// The caller gets a copy of its own, so changing it does not affect the media.
OSErr MediaGetInputTable(Media media, AtomContainer* outTable) {
    const MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    if (outTable == nullptr) return FailWithMovieError(ErrBadParameter);
    *outTable = nullptr;
    if (OSErr e = CopyContainer(m->inputTable, outTable); e != 0) return FailWithMovieError(e);
    return 0;
}

OSErr MediaSetInputTable(Media media, AtomContainer table) {
    MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ErrInvalidMovieObject;
    AtomContainer copy = nullptr;
    // The copy is made before anything changes, so a bad table leaves the old one in force.
    if (OSErr e = CopyContainer(table, &copy); e != 0) return FailWithMovieError(e);
    AtomContainer old = m->inputTable;
    m->inputTable = copy;
    // An open handler is given the container the media owns, not a second copy. The old one is
    // freed only after this request, because the handler was handed that pointer earlier and may
    // hold it until told of the new one.
    if (m->handler != ComponentInstance::None) {
        ComponentSendRequest(m->handler, MediaRequestSetInputTable, copy);
    }
    AtomContainerFree(old);
    return 0;
}

// Opens the handler on first use and keeps it in the media; later calls return the same instance.
// The media must still belong to a track in a live movie, since the handler is initialised with
// both.
ComponentInstance MediaGetHandlerInstance(Media media) {
    MediaObject* m = MediaOrError(media);
    if (m == nullptr) return ComponentInstance::None;
    if (m->handler != ComponentInstance::None || m->openingHandler) return m->handler;
    const TrackObject* t = FindTrack(m->track);
    const MovieObject* movie = t == nullptr ? nullptr : FindMovie(t->movie);
    if (movie == nullptr) {
        SetMovieError(ErrInvalidMovieObject);
        return ComponentInstance::None;
    }
    ComponentInstance h = ComponentInstance::None;
    if (OSErr e = ComponentOpenDefaultOut(kMediaHandlerType, m->type, &h); e != 0) {
        SetMovieError(e);
        return ComponentInstance::None;
    }
    MediaInitRecord init{};
    init.movie = t->movie;
    init.track = m->track;
    init.media = media;
    init.timeBase = movie->timeBase;
    init.width = t->width;
    init.height = t->height;
    init.matrix.matrix[0][0] = kFixedOne;
    init.matrix.matrix[1][1] = kFixedOne;
    init.matrix.matrix[2][2] = 0x40000000;
    init.inputTable = m->inputTable;
    // Stored before the initialise call, so a nested request for the handler gets this instance
    // instead of opening a second one.
    m->handler = h;
    // The handler may ask the model about itself while it initialises.
    m->openingHandler = true;
    MediaHandlerInitialize(h, &init);
    // The media is looked up again because the handler's initialisation may have changed the model
    // and left m dangling.
    if (MediaObject* again = FindMedia(media)) again->openingHandler = false;
    SetMovieError(0);
    return h;
}
