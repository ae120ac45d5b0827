/*
 * Loads the component library once, runs importers over bytes or data references, and turns the
 * resulting movie into plain structures that tests can compare. Summarise gathers each track's
 * times, description and sample runs, then the text items of user data and metadata. The builders
 * at the end put together ID3 tags byte by byte as import input, the larger ones from the Append
 * helpers. Handles allocated here are also freed here, after their contents have been copied out.
 */
#include "tests/import/import_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/component_registry.h"
#include "host/import_driver.h"
#include "platform/memory.h"
#include "tests/support/test_files.h"
#include "tests/support/library_components.h"

namespace importtest {

void LoadLibrary() {
    // A static initialised by a lambda, so loading and registration run once per process and later
    // calls only look at the stored result. The error text appears once, but each test that calls
    // this after a failed load still fails.
    static const OSErr loaded = [] {
        std::string error;
        const OSErr e = testsupport::LoadComponentLibraryOnce(VMK_LIBRARY_PATH, &error);
        if (e != 0) ADD_FAILURE() << error;
        host::RegisterMovieServices();
        return e;
    }();
    ASSERT_EQ(loaded, 0);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // Reports a file that can't be opened under its path; the test goes on, and the read below
    // gives what it can.
    EXPECT_TRUE(std::ifstream(path, std::ios::binary).good()) << path;
    return testsupport::ReadFile(path);
}

std::string DataPath(const std::string& name) { return testsupport::DataFile(IMPORT_TEST_DATA_DIR, name); }
std::string MpegDataPath(const std::string& name) { return testsupport::DataFile(MPEG_TEST_DATA_DIR, name); }

std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id keep tests running side by side in several processes from
    // writing over each other's files.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("import_" + std::string(test->name()) + "_" + std::to_string(getpid()) + "_" + name);
    testsupport::WriteFile(path.string(), bytes);
    return path.string();
}

Importer::Importer() {
    // Must come before the open, which finds the importer by type and subtype among the loaded
    // components. A failed assertion in there returns only from LoadLibrary, so the open is tried
    // anyway and fails too.
    LoadLibrary();
    EXPECT_EQ(importer_.Open(kMovieImporterType, kMpegImporterSubType), 0);
}

Importer::~Importer() = default;

ImportOutcome ImportBytes(ComponentInstance importer, const std::vector<uint8_t>& bytes, Movie movie,
                          uint32_t inFlags) {
    ImportOutcome o;
    Handle data = nullptr;
    EXPECT_EQ(HandleFromBytes(bytes.data(), &data, static_cast<Size>(bytes.size())), 0);
    o.result = MovieImporterFromHandle(importer, data, movie, Track::None, &o.track, 0, &o.duration, inFlags,
                                       &o.outFlags);
    HandleFree(data);
    return o;
}

// The caller keeps the data reference and frees it after the call.
ImportOutcome ImportDataRef(ComponentInstance importer, Handle dataRef, OSType type, Movie movie,
                            uint32_t inFlags) {
    ImportOutcome o;
    o.result = MovieImporterFromDataRef(importer, dataRef, type, movie, Track::None, &o.track, 0, &o.duration,
                                        inFlags, &o.outFlags);
    return o;
}

namespace {

// The handle's size sets the length, so zero bytes inside the text are kept and no terminator is
// needed.
std::string HandleText(Handle h) {
    return std::string(reinterpret_cast<const char*>(*h), static_cast<size_t>(HandleGetSize(h)));
}

// Takes the highest byte first, so 0x75647461 becomes "udta".
std::string CodeString(uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((code >> shift) & 0xFF));
    return s;
}

// Reads pairs of bytes, high byte first, and ignores an odd byte at the end. The bytes 00 E9 give
// 0xE9, which is below 0x800 and becomes C3 A9.
std::string Utf16ToUtf8(const std::string& b) {
    std::string out;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        const uint32_t c = (uint32_t(uint8_t(b[i])) << 8) | uint8_t(b[i + 1]);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::vector<TextItem> UserDataItems(Movie movie) {
    std::vector<TextItem> items;
    const UserData list = MovieGetUserData(movie);
    Handle h = HandleAlloc(0);
    // Type 0 both starts the walk and ends it; passing the last type gives the next one.
    for (OSType type = UserDataNextType(list, 0); type != 0; type = UserDataNextType(list, type)) {
        for (int32_t k = 1; k <= UserDataCountType(list, type); ++k) {
            int16_t region = -1;
            // Items that can't be read as text are left out of the list. The one handle serves
            // every call, since HandleText copies its bytes before the next.
            if (UserDataGetText(list, h, type, k, &region) == 0) {
                items.push_back({"udta", CodeString(type), HandleText(h), 0, ""});
            }
        }
    }
    HandleFree(h);
    return items;
}

std::vector<TextItem> MetadataItems(Movie movie) {
    std::vector<TextItem> items;
    MetadataRef metadata = MetadataRef::None;
    // Leaves before the handles are allocated, so there is nothing to free on this path.
    if (MovieCopyMetadata(movie, &metadata) != 0) return items;
    Handle key = HandleAlloc(0), value = HandleAlloc(0), locale = HandleAlloc(0);
    for (int32_t k = 1; k <= MetadataCountItems(metadata); ++k) {
        const MetadataItem item = MetadataGetIndexedItem(metadata, k);
        uint32_t type = 0;
        if (MetadataItemGetValue(metadata, item, key, value, &type) != 0) continue;
        // Only big-endian UTF-16 is converted; other values keep their bytes as they are, and the
        // data type is stored beside them so that a test can tell them apart.
        TextItem t{"meta", HandleText(key), type == kMetadataDataTypeUtf16BigEndian ? Utf16ToUtf8(HandleText(value))
                                                                                    : HandleText(value),
                   type, ""};
        // An item without a locale is still listed, with its language left empty.
        if (MetadataItemGetProperty(metadata, item, kMetadataItemPropertyClass, kMetadataItemPropertyLocale,
                                    locale) == 0) {
            t.language = HandleText(locale);
        }
        items.push_back(t);
    }
    HandleFree(key);
    HandleFree(value);
    HandleFree(locale);
    MetadataRelease(metadata);
    return items;
}

MovieSummary Summarise(Movie movie) {
    MovieSummary s;
    for (int32_t i = 1; i <= MovieCountTracks(movie); ++i) {
        const Track t = MovieGetIndexedTrack(movie, i);
        const Media m = TrackGetMedia(t);
        MovieSummary::TrackSummary ts;
        MediaGetHandlerDescription(m, &ts.mediaType, nullptr, nullptr);
        ts.timeScale = MediaGetTimeScale(m);
        ts.mediaDuration = MediaGetDuration(m);
        ts.trackDuration = TrackGetDuration(t);
        ts.samples = MediaGetSampleCount(m);
        ts.enabled = TrackIsEnabled(t);
        ts.volume = TrackGetVolume(t);
        Handle d = HandleAlloc(0);
        // The description stays empty when the media has none, and only the first one is taken.
        if (MediaGetSampleDescription(m, 1, d) == 0) ts.description.assign(*d, *d + HandleGetSize(d));
        HandleFree(d);
        for (int32_t r = 1; r <= MediaCountSampleRuns(m); ++r) {
            SampleReferenceRecord run{};
            MediaGetSampleRun(m, r, &run, nullptr);
            ts.runs.push_back(run);
        }
        s.tracks.push_back(ts);
    }
    // User data items come first and metadata items after them, an order that comparisons by
    // position depend on.
    s.items = UserDataItems(movie);
    for (const TextItem& t : MetadataItems(movie)) s.items.push_back(t);
    return s;
}

// The sizes are compared first, so the byte comparison does not read past the shorter list. It
// covers whole records, and two lists match only if their runs are also divided in the same way:
// one run of two samples differs from two runs of one.
bool SameRuns(const std::vector<SampleReferenceRecord>& a, const std::vector<SampleReferenceRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SampleReferenceRecord)) == 0;
}

int64_t TotalDuration(const std::vector<SampleReferenceRecord>& runs) {
    int64_t total = 0;
    // Widened before the multiplication, so a long run can't overflow 32 bits.
    for (const auto& r : runs) total += int64_t{r.numberOfSamples} * r.durationPerSample;
    return total;
}

int64_t TotalSamples(const std::vector<SampleReferenceRecord>& runs) {
    int64_t total = 0;
    for (const auto& r : runs) total += r.numberOfSamples;
    return total;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }
void AppendText(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void AppendBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
// Writes four bytes of seven bits each, leaving the top bit clear so that a size can't look like
// an MPEG sync. 200 becomes 00 00 01 48: one times 128 plus 72. Only the low 28 bits of the value
// are kept.
void AppendSyncsafe(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(uint8_t((v >> shift) & 0x7F));
}

std::vector<uint8_t> Id3v2Tag(uint8_t version, uint8_t flags, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> t = {'I', 'D', '3', version, 0, flags};
    // The size counts the body alone, without the ten header bytes.
    AppendSyncsafe(t, static_cast<uint32_t>(body.size()));
    Append(t, body);
    return t;
}

std::vector<uint8_t> Id3v2Frame(uint8_t version, const std::string& id, const std::vector<uint8_t>& data,
                                uint8_t formatFlags) {
    std::vector<uint8_t> f;
    AppendText(f, id);
    const uint32_t size = static_cast<uint32_t>(data.size());
    // Version 2 has a three-byte size and no flags, which makes a six-byte header with a
    // three-letter id. Later versions have four-byte ids and sizes and two flag bytes, ten in all;
    // only version 4 writes the size syncsafe. For sizes below 128 both forms give the same bytes,
    // so a test of the difference needs a longer frame.
    if (version == 2) {
        f.push_back(uint8_t(size >> 16));
        f.push_back(uint8_t(size >> 8));
        f.push_back(uint8_t(size));
    } else {
        if (version == 4) {
            AppendSyncsafe(f, size);
        } else {
            AppendBE32(f, size);
        }
        f.push_back(0);
        f.push_back(formatFlags);
    }
    Append(f, data);
    return f;
}

std::vector<uint8_t> TextData(uint8_t encoding, const std::vector<uint8_t>& bytes) {
    // Sized first and filled in place: g++ 12 at -O3 warns wrongly
    // (array-bounds) about appending to a one-byte vector.
    std::vector<uint8_t> d(1 + bytes.size());
    d[0] = encoding;
    std::copy(bytes.begin(), bytes.end(), d.begin() + 1);
    return d;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                              const std::string& year, const std::string& comment, uint8_t track) {
    std::vector<uint8_t> t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    // Cuts text that is too long for its field and leaves the rest of a short one zero, so no
    // field runs into the next.
    auto put = [&](size_t at, const std::string& s, size_t n) { std::memcpy(t.data() + at, s.data(), std::min(n, s.size())); };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    // Stops at byte 124, which leaves byte 125 zero. That zero is what marks byte 126 as a track
    // number in ID3v1.1 and not as the end of a 30-byte comment.
    put(97, comment, 28);
    t[126] = track;
    t[127] = 255;
    return t;
}

std::vector<uint8_t> SmallStream() { return ReadFile(MpegDataPath("tone-8k-mono-mpeg25.mp3")); }

}  // namespace importtest
