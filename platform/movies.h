// Framework movie services: movies, their tracks and each track's media,
// time scales and edits, sample tables built from sample references, the
// changed flag, the load state, the active segment and the context that
// decides which data references a movie may use.
//
// Every operation sets MovieLastError(): 0, or the code of what failed.
// Tokens of removed objects are refused (ErrInvalidMovieObject), never
// followed.
#pragma once

#include "platform/atoms.h"
#include "platform/time_base.h"
#include "platform/types.h"

enum class Movie : uint32_t { None = 0 };
enum class Track : uint32_t { None = 0 };
enum class Media : uint32_t { None = 0 };
enum class MovieContext : uint32_t { None = 0 };

using TimeValue = int32_t;
using TimeValue64 = int64_t;
using TimeScale = int32_t;

// Codes of the movie services.
inline constexpr OSErr ErrInvalidMovieObject = -2010;   // a movie, track or media token that names nothing
inline constexpr OSErr ErrInvalidDuration = -2014;
inline constexpr OSErr ErrInvalidTime = -2015;
inline constexpr OSErr ErrInvalidRate = -2019;
inline constexpr OSErr ErrDataRefRefused = -2055;      // the movie's context does not allow a reference

// The time scale of a new movie.
inline constexpr TimeScale kDefaultMovieTimeScale = 600;

// Media types.
inline constexpr OSType kSoundMediaType = FourCharCode("soun");
inline constexpr OSType kVideoMediaType = FourCharCode("vide");
inline constexpr OSType kGenericMediaType = FourCharCode("gnrc");
inline constexpr OSType kSpriteMediaType = FourCharCode("sprt");
inline constexpr OSType kTweenMediaType = FourCharCode("twen");

// Sample flags of a sample reference.
inline constexpr uint16_t kSampleFlagNotKey = 1;

// One run of equal samples that a media refers to inside its data: 22 packed
// bytes in host byte order.
#pragma pack(push, 1)
struct SampleReferenceRecord {
    int64_t dataOffset;           // +0: byte offset of the run's first sample
    uint32_t dataSize;            // +8: bytes of all the run's samples
    uint32_t durationPerSample;   // +12: media time units
    uint32_t numberOfSamples;     // +16
    uint16_t sampleFlags;         // +20: 0 key sample, kSampleFlagNotKey
};
// The same with a 32-bit offset (18 bytes).
struct SampleReference32Record {
    uint32_t dataOffset;
    uint32_t dataSize;
    uint32_t durationPerSample;
    uint32_t numberOfSamples;
    uint16_t sampleFlags;
};
#pragma pack(pop)
static_assert(sizeof(SampleReferenceRecord) == 22);
static_assert(sizeof(SampleReference32Record) == 18);

// A time with its scale (16 bytes, host order).
struct TimeValueRecord {
    int64_t value;
    uint32_t scale;   // units per second
    uint32_t base;    // a TimeBase token, 0 = none
};
static_assert(sizeof(TimeValueRecord) == 16);

// Load states, in rising order.
inline constexpr int32_t kLoadStateLoading = 1000;
inline constexpr int32_t kLoadStatePlayable = 10000;
inline constexpr int32_t kLoadStateComplete = 100000;
// The movie's loading ended in an error.
inline constexpr int32_t kLoadStateError = -1;

OSErr MovieLastError();

// ---- Movies ------------------------------------------------------------------
// A new empty movie (time scale 600, rate 0, time 0, not changed, load state
// complete, a context that allows every reference).
Movie MovieNew();
void MovieDispose(Movie movie);
TimeScale MovieGetTimeScale(Movie movie);
void MovieSetTimeScale(Movie movie, TimeScale scale);
// The end of the movie's longest track, in movie units.
TimeValue MovieGetDuration(Movie movie);
bool MovieHasChanged(Movie movie);
void MovieClearChanged(Movie movie);
int32_t MovieCountTracks(Movie movie);
Track MovieGetIndexedTrack(Movie movie, int32_t index);   // from 1
Track MovieGetTrackByID(Movie movie, int32_t id);
// A new track (its id one above the highest in use), enabled; the error in
// MovieLastError.
Track MovieNewTrack(Movie movie, Fixed width, Fixed height, int16_t volume);
// Removes the track with its media and edits; the movie becomes changed.
void MovieDisposeTrack(Track track);
TimeBase MovieGetTimeBase(Movie movie);
Fixed MovieGetRate(Movie movie);
void MovieSetRate(Movie movie, Fixed rate);
// The current time in movie units; the record too when one is given.
TimeValue MovieGetTime(Movie movie, TimeValueRecord* outTime);
void MovieSetTime(Movie movie, TimeValue time);
// The active segment; start -1 means the whole movie.
void MovieGetActiveSegment(Movie movie, TimeValue* outStart, TimeValue* outDuration);
void MovieSetActiveSegment(Movie movie, TimeValue start, TimeValue duration);
int32_t MovieGetLoadState(Movie movie);
void MovieSetLoadState(Movie movie, int32_t state);
int16_t MovieGetVolume(Movie movie);
void MovieSetVolume(Movie movie, int16_t volume);
// Flag properties ('dbcs', ...): the value is kept per flag.
OSErr MovieSetFlagProperty(OSType flag, Movie movie, int32_t value);
int32_t MovieGetFlagProperty(Movie movie, OSType flag);
// Runs an action container against the movie (the framework's actions; the
// stand-in keeps a copy of each for whoever watches).
OSErr MovieRunActionContainer(Movie movie, int32_t flags, AtomContainer actions);

// ---- Contexts ----------------------------------------------------------------
MovieContext MovieGetContext(Movie movie, int32_t flags);
// Whether the context lets a movie use the reference; *outError gets the
// refusal's code.
bool ContextAllowsDataRef(MovieContext context, Handle dataRef, OSType dataRefType, OSErr* outError);
// Lets go of a context token read from the movie's 'ctxt'/'cops' property.
void ContextRelease(MovieContext context);

// ---- Tracks ------------------------------------------------------------------
Movie TrackGetMovie(Track track);
int32_t TrackGetID(Track track);
Media TrackGetMedia(Track track);
// A media of the type for the track, reading its samples through a copy of
// the data reference; a track has one media.
Media TrackNewMedia(Track track, OSType mediaType, TimeScale scale, Handle dataRef, OSType dataRefType);
void TrackSetEnabled(Track track, bool enabled);
bool TrackIsEnabled(Track track);
void TrackSetVolume(Track track, int16_t volume);
int16_t TrackGetVolume(Track track);
void TrackSetDimensions(Track track, Fixed width, Fixed height);
// The end of the track's last edit, in movie units.
TimeValue TrackGetDuration(Track track);
// Inserts an edit that plays mediaDuration media units from mediaTime at the
// rate, at trackStart (-1 = the track's end); later edits move back. An edit
// that continues the one before it in the media joins it.
OSErr TrackInsertMedia(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration, Fixed rate);
OSErr TrackInsertEmptySegment(Track track, TimeValue trackStart, TimeValue duration);
OSErr TrackDeleteSegment(Track track, TimeValue trackStart, TimeValue duration);
int32_t TrackCountEdits(Track track);
// Edit index (from 1) fields, in movie units apart from the media values.
OSErr TrackGetEditInfo(Track track, int32_t index, TimeValue* outStart, TimeValue* outDuration,
                       TimeValue* outMediaTime, TimeValue* outMediaDuration, Fixed* outRate);
// The media time at a movie time, -1 inside an empty edit or outside the track.
TimeValue TrackTimeInMedia(Track track, TimeValue time);

// ---- Media -------------------------------------------------------------------
Track MediaGetTrack(Media media);
TimeScale MediaGetTimeScale(Media media);
void MediaSetTimeScale(Media media, TimeScale scale);
// The sum of the sample durations, in media units.
TimeValue MediaGetDuration(Media media);
void MediaGetHandlerDescription(Media media, OSType* outMediaType, uint8_t* outName, OSType* outManufacturer);
void MediaSetNumericHint(Media media, int32_t hint);
int32_t MediaGetNumericHint(Media media);
// Appends runs of samples: each record's samples take its bytes in equal
// parts and last its duration each. Descriptions equal in bytes are kept
// once. *outTime (when given) gets the media time of the first new sample.
OSErr MediaAddSampleReferences64(Media media, Handle description, int32_t count,
                                 const SampleReferenceRecord* records, TimeValue* outTime);
OSErr MediaAddSampleReferences32(Media media, Handle description, int32_t count,
                                 const SampleReference32Record* records, TimeValue* outTime);
OSErr MediaAddSampleReference(Media media, int64_t dataOffset, uint32_t size, TimeValue durationPerSample,
                              Handle description, int32_t count, uint16_t flags, TimeValue* outTime);
int32_t MediaGetSampleCount(Media media);
int32_t MediaGetSampleDescriptionCount(Media media);
// Copies description index (from 1) into the handle, resized to fit.
OSErr MediaGetSampleDescription(Media media, int32_t index, Handle description);
// The sample (from 1) at a media time; its start and duration when asked.
OSErr MediaSampleAtTime(Media media, TimeValue time, int32_t* outSample, TimeValue* outSampleTime,
                        TimeValue* outDuration);
// The sample table as it was added: runs of equal samples, in media time
// order, each with the index (from 1) of its description.
int32_t MediaCountSampleRuns(Media media);
OSErr MediaGetSampleRun(Media media, int32_t index, SampleReferenceRecord* outRun, int32_t* outDescriptionIndex);
// A copy of the media's data reference and its type.
OSErr MediaGetDataRef(Media media, Handle* outDataRef, OSType* outType);

// ---- Services of the movie importers that build tracks from stored streams ----
// Removes the media from its track (the track stays, without media).
void MediaDispose(Media media);
// Tells the framework that media is about to be inserted into the track;
// nothing for this framework to do beforehand.
void TrackPrepareForInsert(Track track);
// ---- Properties that importers set on a movie --------------------------------
// Whether the movie is active (new movies are).
bool MovieIsActive(Movie movie);
void MovieSetActive(Movie movie, bool active);
// The reference that the movie's relative references resolve against (a
// copy is kept); MovieGetBaseDataRef answers a new copy, 0 when none was set.
OSErr MovieSetBaseDataRef(Movie movie, Handle dataRef, OSType dataRefType);
OSErr MovieGetBaseDataRef(Movie movie, Handle* outDataRef, OSType* outDataRefType);
int16_t MovieGetPreferredVolume(Movie movie);
void MovieSetPreferredVolume(Movie movie, int16_t volume);
// Movie properties by class and id, kept as the bytes given. The one value
// that names an object, 'pkey'/'fetc' (the text of the requests to send
// when fetching the movie's data: a 4-byte data object token), is kept as
// the object's bytes at the time it is set.
inline constexpr OSType kMoviePropertyClassKeys = FourCharCode("pkey");
inline constexpr OSType kMoviePropertyFetchText = FourCharCode("fetc");
OSErr MoviePropertySet(Movie movie, OSType propertyClass, OSType propertyId, Size size, const void* value);
// Copies a property's bytes into the handle (resized); ErrUnknownProperty
// for one never set.
OSErr MoviePropertyGet(Movie movie, OSType propertyClass, OSType propertyId, Handle outValue);

// ---- What media handlers ask of the movie model ------------------------------------

// Typed references from a track to other tracks ('ssrc': the tracks whose
// handlers feed this track's inputs), counted from 1.
int32_t TrackCountReferences(Track track, OSType type);
Track TrackGetReference(Track track, OSType type, int32_t index);
// Appends a reference; *outIndex (when given) gets its number.
OSErr TrackAddReference(Track track, Track referenced, OSType type, int32_t* outIndex);
// The edit (from 1) that holds a movie time; 0 outside every edit.
int32_t TrackEditIndexAtTime(Track track, TimeValue time);
// The track's usage flags: the bits of mask take those of flags.
void TrackSetFlagsMasked(Track track, uint32_t flags, uint32_t mask);
uint32_t TrackGetFlags(Track track);

// The media's input table: a copy the caller frees (an empty container when
// none was set).
OSErr MediaGetInputTable(Media media, AtomContainer* outTable);
// Keeps a copy of the table; an open handler of the media is told.
OSErr MediaSetInputTable(Media media, AtomContainer table);

// The media's handler ('mhlr', the media type), opened and initialised on
// first use and closed with the track; None when none can be opened.
ComponentInstance MediaGetHandlerInstance(Media media);

// Copies the sample that holds a media time into dataOut (resized): its
// start, duration, description (into descriptionOut when given) and
// description index. maxSize 0 means no limit; outCount gets 1 and outFlags
// the sample's flags. Any out pointer may be null.
OSErr MediaGetSample(Media media, Handle dataOut, int32_t maxSize, int32_t* outSize, TimeValue time,
                     TimeValue* outSampleTime, TimeValue* outDuration, Handle descriptionOut,
                     int32_t* outDescriptionIndex, int32_t maxCount, int32_t* outCount, uint16_t* outFlags);
// Flags of MediaNextSampleTime.
inline constexpr int16_t kNextSampleAny = 0x1;
inline constexpr int16_t kNextSampleKeyOnly = 0x8;
inline constexpr int16_t kNextSampleEdgeOk = 0x4000;   // the time itself may qualify
// The start of the next sample after time (rate > 0) or of the one before it
// (rate < 0); with kNextSampleKeyOnly only key samples count. -1 when there
// is none.
OSErr MediaNextSampleTime(Media media, int16_t flags, TimeValue time, Fixed rate, TimeValue* outTime,
                          TimeValue* outDuration);

// The time base's current time with its scale.
int64_t TimeBaseGetTimeRecord(TimeBase timeBase, TimeValueRecord* outTime);
// Rescales the record's value to the scale, truncating toward minus infinity.
void TimeRecordConvertScale(TimeValueRecord* time, uint32_t scale);
