// The movie model's objects behind their tokens, shared by the files of the
// movie services.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/movies.h"
#include "platform/user_data.h"

namespace host {

// A token is a kind in the top 6 bits and a serial number below; tokens are
// never reused, so a removed object's token names nothing.
enum class TokenKind : uint32_t {
    Movie = 1, Track, Media, TimeBase, Context, UserData, Metadata, MetadataItem, String, DataObject,
    // The rest of the groundwork and scripting objects (host/scripting_*.cpp).
    Number, Boolean, Date, Array, Dictionary, ScriptMessage, ScriptToken, ScriptTokenReference,
};
uint32_t NewToken(TokenKind kind);
inline TokenKind KindOf(uint32_t token) { return static_cast<TokenKind>(token >> 26); }

void SetMovieError(OSErr error);

struct EditRecord {
    int64_t trackStart;      // movie units
    int64_t trackDuration;   // movie units
    int64_t mediaTime;       // media units; -1 for an empty edit
    int64_t mediaDuration;
    Fixed rate;
};

struct SampleRun {
    SampleReferenceRecord reference;
    int32_t descriptionIndex;   // from 1
    int64_t startTime;          // media time of its first sample
};

struct MediaObject {
    Track track = Track::None;
    OSType type = 0;
    TimeScale scale = 0;
    std::vector<uint8_t> dataRef;
    OSType dataRefType = 0;
    std::vector<std::vector<uint8_t>> descriptions;
    std::vector<SampleRun> runs;
    int64_t duration = 0;
    int64_t sampleCount = 0;
    int32_t numericHint = 0;
    // Kept for the media handlers (host/movie_links.cpp).
    AtomContainer inputTable = nullptr;
    ComponentInstance handler = ComponentInstance::None;
    bool openingHandler = false;
    // The media's property atoms, as last stored (empty = none).
    std::vector<uint8_t> propertyAtoms;
};

struct TrackObject {
    Movie movie = Movie::None;
    int32_t id = 0;
    Fixed width = 0, height = 0;
    int16_t volume = 0;
    bool enabled = true;
    Media media = Media::None;
    std::vector<EditRecord> edits;
    // Typed references to other tracks, and the usage flags.
    std::vector<std::pair<OSType, Track>> references;
    uint32_t usageFlags = 0;
};

struct MetadataEntry {
    uint32_t id;
    OSType keyFormat;
    std::vector<uint8_t> key;
    std::vector<uint8_t> value;
    uint32_t dataType;
    std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
};
struct MetadataStore {
    std::vector<MetadataEntry> items;
    uint32_t nextId = 1;
};

struct MovieObject {
    TimeScale scale = kDefaultMovieTimeScale;
    std::vector<Track> tracks;
    bool changed = false;
    Fixed rate = 0;
    TimeValue time = 0;
    TimeValue segmentStart = -1;
    TimeValue segmentDuration = 0;
    int32_t loadState = kLoadStateComplete;
    int16_t volume = 256;
    TimeBase timeBase = TimeBase::None;
    MovieContext context = MovieContext::None;
    UserData userData = UserData::None;
    std::shared_ptr<MetadataStore> metadata = std::make_shared<MetadataStore>();
    std::map<OSType, int32_t> flags;
    std::vector<std::pair<OSType, int32_t>> flagLog;
    std::vector<std::vector<uint8_t>> actions;
    // Importers still loading into the movie; closed with it.
    std::vector<ComponentInstance> importers;
    // Properties that importers set on a movie they open.
    bool active = true;
    int16_t preferredVolume = 256;
    std::vector<uint8_t> baseDataRef;
    OSType baseDataRefType = 0;
    std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
    // The movie's colour table, as last stored (empty = none).
    std::vector<uint8_t> colorTable;
};

MovieObject* FindMovie(Movie movie);
TrackObject* FindTrack(Track track);
MediaObject* FindMedia(Media media);

// The object a token names, with the movie error set: 0, or
// ErrInvalidMovieObject when the token names nothing.
inline MovieObject* MovieOrError(Movie movie) {
    MovieObject* m = FindMovie(movie);
    SetMovieError(m == nullptr ? ErrInvalidMovieObject : 0);
    return m;
}
inline TrackObject* TrackOrError(Track track) {
    TrackObject* t = FindTrack(track);
    SetMovieError(t == nullptr ? ErrInvalidMovieObject : 0);
    return t;
}
inline MediaObject* MediaOrError(Media media) {
    MediaObject* m = FindMedia(media);
    SetMovieError(m == nullptr ? ErrInvalidMovieObject : 0);
    return m;
}

// Sets the movie error and answers it.
inline OSErr FailWithMovieError(OSErr e) {
    SetMovieError(e);
    return e;
}

// Called when a track goes away: its media's handler is closed, its input
// table freed and references to it from other tracks removed.
void ReleaseTrackLinks(Track track);

// Called when a movie goes away: its user data list is freed.
void FreeUserDataOf(UserData list);

}  // namespace host
