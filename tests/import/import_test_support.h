// Helpers of the importer tests: the component library loaded as the
// framework loads it, the MPEG audio importer opened through the component
// services, movies imported from bytes, files and simulated remote data,
// and a plain picture of a movie to compare movies with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie_import.h"
#include "platform/user_data.h"
#include "tests/support/opened_component.h"

namespace importtest {

inline constexpr OSType kMpegImporterSubType = FourCharCode("MP3 ");

// Loads the library (once) and registers the framework's movie services.
void LoadLibrary();

std::vector<uint8_t> ReadFile(const std::string& path);
std::string DataPath(const std::string& name);       // tests/import/data
std::string MpegDataPath(const std::string& name);   // tests/mpeg/data
// Writes bytes to a new file in the temporary directory; answers its path.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// An open MPEG audio importer.
class Importer {
public:
    Importer();
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;
    ComponentInstance instance() const { return importer_.get(); }

private:
    testsupport::OpenedComponent importer_;
};

// A movie that is disposed of at the end of the scope.
class OwnedMovie {
public:
    OwnedMovie() : movie_(MovieNew()) {}
    explicit OwnedMovie(Movie m) : movie_(m) {}
    ~OwnedMovie() {
        if (movie_ != Movie::None) MovieDispose(movie_);
    }
    OwnedMovie(const OwnedMovie&) = delete;
    OwnedMovie& operator=(const OwnedMovie&) = delete;
    Movie get() const { return movie_; }

private:
    Movie movie_;
};

struct ImportOutcome {
    ComponentResult result = 0;
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t outFlags = 0;
};

// Imports the bytes through ImportRequestFromHandle.
ImportOutcome ImportBytes(ComponentInstance importer, const std::vector<uint8_t>& bytes, Movie movie,
                          uint32_t inFlags = 0);
// Imports the data through request 16 on a reference of the type.
ImportOutcome ImportDataRef(ComponentInstance importer, Handle dataRef, OSType type, Movie movie,
                            uint32_t inFlags = 0);

// One user-data text item or metadata item, as text (metadata in UTF-8).
struct TextItem {
    std::string kind;    // "udta" or "meta"
    std::string code;    // user-data type ("\xA9nam") or metadata key ("name")
    std::string text;    // Latin-1 for user data, UTF-8 for metadata
    uint32_t dataType = 0;
    std::string language;
    bool operator==(const TextItem&) const = default;
};

// What a movie holds: per track its media, time scale, duration and the
// sample table (runs) with the first description's bytes; the movie's user
// data and metadata.
struct MovieSummary {
    struct TrackSummary {
        OSType mediaType = 0;
        TimeScale timeScale = 0;
        TimeValue mediaDuration = 0;
        TimeValue trackDuration = 0;
        int32_t samples = 0;
        std::vector<uint8_t> description;
        std::vector<SampleReferenceRecord> runs;
        bool enabled = false;
        int16_t volume = 0;
    };
    std::vector<TrackSummary> tracks;
    std::vector<TextItem> items;
};
MovieSummary Summarise(Movie movie);
bool SameRuns(const std::vector<SampleReferenceRecord>& a, const std::vector<SampleReferenceRecord>& b);
// The runs' durations added up (samples x duration each).
int64_t TotalDuration(const std::vector<SampleReferenceRecord>& runs);
// The runs' samples added up.
int64_t TotalSamples(const std::vector<SampleReferenceRecord>& runs);

std::vector<TextItem> UserDataItems(Movie movie);
std::vector<TextItem> MetadataItems(Movie movie);

// Little pieces to build files with.
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more);
void AppendText(std::vector<uint8_t>& out, const std::string& text);
void AppendBE32(std::vector<uint8_t>& out, uint32_t v);
void AppendSyncsafe(std::vector<uint8_t>& out, uint32_t v);
// An ID3v2 tag: header (version, flags, size of `body` as syncsafe) + body.
std::vector<uint8_t> Id3v2Tag(uint8_t version, uint8_t flags, const std::vector<uint8_t>& body);
// A version 2.3/2.4 frame (10-byte header; 2.4 sizes syncsafe) or a 2.2
// frame (6-byte header) of the id.
std::vector<uint8_t> Id3v2Frame(uint8_t version, const std::string& id, const std::vector<uint8_t>& data,
                                uint8_t formatFlags = 0);
// A text frame's data: encoding byte + bytes.
std::vector<uint8_t> TextData(uint8_t encoding, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& s);
// An ID3v1.1 tag of 128 bytes.
std::vector<uint8_t> Id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                              const std::string& year, const std::string& comment, uint8_t track);
// A short, well-formed MPEG-2.5 Layer III stream (30 frames of 72 bytes).
std::vector<uint8_t> SmallStream();

}  // namespace importtest
