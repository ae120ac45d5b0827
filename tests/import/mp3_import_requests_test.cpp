// The MPEG audio importer's requests: which selectors it answers, its
// properties, validation, refused flags, data ranges, the MIME list, and
// the file and handle imports over the data-reference import.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>

#include "host/memory_hooks.h"
#include "host/movie_hooks.h"
#include "platform/component_properties.h"
#include "platform/memory.h"
#include "tests/import/import_test_support.h"
#include "tests/support/leak_checked_test.h"

using namespace importtest;

namespace {

// Drives one importer at a time through the component calls and checks what comes back: the result
// code, the out values, and the movie the import leaves behind. Inputs are small byte vectors
// built in memory, temporary files or stored streams, mostly imported through ImportBytes into an
// OwnedMovie and read back with Summarise. Properties and data ranges stay with the instance they
// were set on, so tests open a fresh Importer where an earlier setting must not carry over.
// Importers and movies are locals of the test bodies and are gone before the fixture compares its
// counts.
constexpr OSType kClass = kImportPropertyClass;

class ImporterRequests : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        // The library is loaded before the count starts, so what it allocates once for the whole
        // process is not taken for a leak of the first test that runs.
        LoadLibrary();
        StartLeakCheck();
    }
    // Runs after the test body has returned and its locals are destroyed, so an importer or movie
    // still open cannot blur the comparison.
    void TearDown() override {
        // Every import leaves as many handles and blocks as it found.
        ExpectNoLeaks(testsupport::CountInstances::No);
    }
};

TEST_F(ImporterRequests, AnswersItsSelectorsAndRefusesTheRest) {
    Importer imp;
    const ComponentInstance i = imp.instance();
    for (int16_t s : {1, 2, 14, 16, 18, 19, 22, 23, 24, 25, 26, 27, 28, 29, 31, -1, -2, -3, -4, -11, -12, -13}) {
        EXPECT_EQ(ComponentCanDo(i, s), 1) << s;
    }
    // Each of these is tried twice, by asking and by sending. The request is sent without
    // arguments, so the refusal has to come from the selector alone.
    for (int16_t s : {0, 3, 13, 15, 17, 20, 21, 30, 32, 127, 128, -5, -6, -9, -10}) {
        EXPECT_EQ(ComponentCanDo(i, s), 0) << s;
        EXPECT_EQ(ComponentSendRequest(i, s), ErrUnimplementedSelector) << s;
    }
    EXPECT_EQ(ComponentGetVersion(i), 0x0001000F);
}

TEST_F(ImporterRequests, Properties) {
    Importer imp;
    const ComponentInstance i = imp.instance();
    struct Info {
        OSType id;
        OSType type;
        Size size;
        uint32_t flags;
    };
    // What the info request must report for each id: three one-byte booleans with flags 10, and
    // the 68-byte list with flags 2. The 68 is the length that LayerTwoWaveList builds.
    for (const Info& c : {Info{FourCharCode("amop"), FourCharCode("bool"), 1, 10},
                          Info{FourCharCode("pvc "), FourCharCode("bool"), 1, 10},
                          Info{FourCharCode("pfc "), FourCharCode("bool"), 1, 10},
                          Info{FourCharCode("wave"), FourCharCode("opaq"), 68, 2}}) {
        OSType type = 0;
        Size size = 0;
        uint32_t flags = 0;
        EXPECT_EQ(ComponentGetPropertyInfo(i, kClass, c.id, &type, &size, &flags), 0);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(flags, c.flags);
    }
    OSType type = 0;
    Size size = 0;
    uint32_t flags = 0;
    // A known id under a foreign class is as unknown as a foreign id under the right class; both
    // parts of the key have to match.
    EXPECT_EQ(ComponentGetPropertyInfo(i, FourCharCode("xxxx"), FourCharCode("amop"), &type, &size, &flags),
              ErrUnknownProperty);
    EXPECT_EQ(ComponentGetPropertyInfo(i, kClass, FourCharCode("nope"), &type, &size, &flags), ErrUnknownProperty);
    uint8_t v = 0xCC;
    // The list can be set and is known to the info request, yet reading it back is answered as an
    // unknown property.
    EXPECT_EQ(ComponentGetProperty(i, kClass, FourCharCode("wave"), 68, &v, nullptr), ErrUnknownProperty);

    // 'pfc ' is the inverse of 'pvc '.
    const uint8_t one = 1, zero = 0;
    ASSERT_EQ(ComponentSetProperty(i, kClass, FourCharCode("pfc "), 1, &one), 0);
    ASSERT_EQ(ComponentGetProperty(i, kClass, FourCharCode("pvc "), 1, &v, nullptr), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(ComponentSetProperty(i, kClass, FourCharCode("pvc "), 1, &one), 0);
    ASSERT_EQ(ComponentGetProperty(i, kClass, FourCharCode("pfc "), 1, &v, nullptr), 0);
    EXPECT_EQ(v, 0);
    // 'pvc ' is already 1 from the step before, so this shows that writing 0 stores the inverse of
    // the value. A set that merely toggled would leave 'pvc ' at 0 here.
    ASSERT_EQ(ComponentSetProperty(i, kClass, FourCharCode("pfc "), 1, &zero), 0);
    ASSERT_EQ(ComponentGetProperty(i, kClass, FourCharCode("pvc "), 1, &v, nullptr), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(ComponentSetProperty(i, kClass, FourCharCode("amop"), 1, &one), 0);
    ASSERT_EQ(ComponentGetProperty(i, kClass, FourCharCode("amop"), 1, &v, nullptr), 0);
    EXPECT_EQ(v, 1);
}

// Builds the 'wave' value as three atoms: 12 bytes of 'frma', 48 bytes holding a 40-byte wave
// record, and an 8-byte end atom, 68 in all. The parameters are the fields that the tests vary.
// atomSize goes only into the size field, so passing 47 misstates the length without removing a
// byte.
std::vector<uint8_t> LayerTwoWaveList(uint16_t tag, uint32_t atomSize, uint16_t extra, uint16_t layer,
                                      uint32_t rate, uint16_t blockAlign) {
    std::vector<uint8_t> l;
    AppendBE32(l, 12);
    AppendText(l, "frma");
    AppendText(l, ".mp2");
    AppendBE32(l, atomSize);
    AppendText(l, ".mp2");
    // The record is little-endian, unlike the big-endian atom sizes around it. Rate and block
    // align are copied in the host's byte order, which matches only on a little-endian host.
    uint8_t r[40] = {};
    r[0] = uint8_t(tag);
    r[1] = uint8_t(tag >> 8);
    r[2] = 2;
    std::memcpy(r + 4, &rate, 4);
    std::memcpy(r + 12, &blockAlign, 2);
    // Only the low byte of the extra size and of the layer is stored, which is enough for values
    // up to 255. The extra size of 22 is what follows the first 18 bytes of the record: 18 + 22 =
    // 40.
    r[16] = uint8_t(extra);
    r[18] = uint8_t(layer);
    l.insert(l.end(), r, r + 40);
    // The end atom: a size of 8 covers just its own header, and its type is 0.
    AppendBE32(l, 8);
    AppendBE32(l, 0);
    return l;
}

// A 'wave' value that is not a Layer I/II list changes nothing: the scan
// still decides the track's description. One that is taken describes the
// track whatever the scan would find.
TEST_F(ImporterRequests, WavePropertyTakesOnlyLayerOneAndTwoLists) {
    struct Case {
        const char* name;
        std::vector<uint8_t> list;
        bool taken;
    };
    // Each refused list differs from the accepted last one in a single field, so a failure points
    // to the check of that field.
    const Case cases[] = {
        {"tag 85", LayerTwoWaveList(85, 48, 22, 2, 44100, 1), false},
        {"short atom", LayerTwoWaveList(80, 47, 22, 2, 44100, 1), false},
        {"extra size 12", LayerTwoWaveList(80, 48, 12, 2, 44100, 1), false},
        {"layer 4", LayerTwoWaveList(80, 48, 22, 4, 44100, 1), false},
        {"Layer II", LayerTwoWaveList(80, 48, 22, 2, 44100, 1), true},
    };
    for (const Case& c : cases) {
        Importer imp;
        // The set answers 0 for lists that are ignored as well, so only the description of the
        // imported track can tell whether a list was taken.
        ASSERT_EQ(ComponentSetProperty(imp.instance(), kClass, FourCharCode("wave"), 68, c.list.data()), 0);
        OwnedMovie movie;
        // The ignored lists are paired with a Layer III stream, so the format found by the scan
        // cannot be mistaken for the list's '.mp2'.
        const std::vector<uint8_t> stream = c.taken ? ReadFile(DataPath("layer2-44k.mp2")) : SmallStream();
        const ImportOutcome o = ImportBytes(imp.instance(), stream, movie.get());
        ASSERT_EQ(o.result, 0) << c.name;
        const MovieSummary s = Summarise(movie.get());
        ASSERT_EQ(s.tracks.size(), 1u);
        // The format is read from bytes 4 to 7 of the description, hence at least 8 bytes.
        ASSERT_GE(s.tracks[0].description.size(), 8u) << c.name;
        uint32_t format = 0;
        std::memcpy(&format, s.tracks[0].description.data() + 4, 4);
        EXPECT_EQ(format, c.taken ? FourCharCode(".mp2") : 0x6D730055u) << c.name;
        // At 44100 Hz the list's block align becomes 1: a reference a frame.
        if (c.taken) {
            EXPECT_EQ(s.tracks[0].samples, 12);
        }
    }
    // A list that names another stream than the data finds no frame of it.
    Importer imp;
    // The rate is that of the small stream, 8000 Hz, and only the layer disagrees.
    const std::vector<uint8_t> other = LayerTwoWaveList(80, 48, 22, 2, 8000, 1);
    ASSERT_EQ(ComponentSetProperty(imp.instance(), kClass, FourCharCode("wave"), 68, other.data()), 0);
    OwnedMovie movie;
    // The import still succeeds and makes its track, with empty media. The list has already
    // supplied the description, so this does not end in ErrNothingImported as data without any
    // frame does when no list is set.
    ASSERT_EQ(ImportBytes(imp.instance(), SmallStream(), movie.get()).result, 0);
    EXPECT_EQ(MediaGetDuration(TrackGetMedia(MovieGetIndexedTrack(movie.get(), 1))), 0);
    // Too short a value is left alone too.
    Importer again;
    EXPECT_EQ(ComponentSetProperty(again.instance(), kClass, FourCharCode("wave"), 67, other.data()), 0);
}

// A list whose packets have no bytes would never move the reference loop on.
TEST_F(ImporterRequests, WavePropertyWithoutPacketBytesImportsNothing) {
    Importer imp;
    // The rate must not be 44100 here: at that rate the block align becomes 1, and the zero this
    // test is about would be lost.
    const std::vector<uint8_t> list = LayerTwoWaveList(80, 48, 22, 2, 48000, 0);
    ASSERT_EQ(ComponentSetProperty(imp.instance(), kClass, FourCharCode("wave"), 68, list.data()), 0);
    OwnedMovie movie;
    const ImportOutcome o = ImportBytes(imp.instance(), SmallStream(), movie.get());
    EXPECT_EQ(o.result, ErrBadParameter);
    EXPECT_EQ(MovieCountTracks(movie.get()), 0);
}

// Wraps the bytes in a handle and a handle data reference, asks for the verdict and frees both.
// The verdict starts as 0xCC, so one that is never written is not read as a 0. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
uint8_t Validate(ComponentInstance importer, const std::vector<uint8_t>& bytes, ComponentResult* result = nullptr) {
    Handle data = nullptr;
    EXPECT_EQ(HandleFromBytes(bytes.data(), &data, static_cast<Size>(bytes.size())), 0);
    Handle ref = nullptr;
    EXPECT_EQ(DataRefFromHandle(data, &ref), 0);
    uint8_t verdict = 0xCC;
    const ComponentResult r = MovieImporterValidateDataRef(importer, ref, kDataRefHandle, &verdict);
    if (result != nullptr) *result = r;
    HandleFree(ref);
    HandleFree(data);
    return verdict;
}

TEST_F(ImporterRequests, Validation) {
    Importer imp;
    const std::vector<uint8_t> stream = SmallStream();
    // The tag is 10 + 100 = 110 bytes long, so the first frame is found only by stepping over it.
    std::vector<uint8_t> tagged = Id3v2Tag(3, 0, std::vector<uint8_t>(100, 0));
    Append(tagged, stream);
    // Good audio frames follow the four-byte start code in this case and the next, so the verdict
    // of 0 must come from the start code and not from a lack of frames.
    std::vector<uint8_t> programStream = {0x00, 0x00, 0x01, 0xBA};
    Append(programStream, stream);
    std::vector<uint8_t> videoStream = {0x00, 0x00, 0x01, 0xB3};
    Append(videoStream, stream);
    const std::vector<uint8_t> tagOnly = Id3v2Tag(3, 0, std::vector<uint8_t>(100, 0));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t verdict;
    };
    const Case cases[] = {
        {"stream", stream, 128},
        {"after a tag", tagged, 128},
        {"program stream", programStream, 0},
        {"video stream", videoStream, 0},
        {"only a tag", tagOnly, 0},
        {"zeros", std::vector<uint8_t>(4000, 0), 0},
        {"ten bytes", std::vector<uint8_t>(stream.begin(), stream.begin() + 10), 0},
        {"Layer II", ReadFile(DataPath("layer2-44k.mp2")), 0},
    };
    for (const Case& c : cases) {
        ComponentResult r = -1;
        EXPECT_EQ(Validate(imp.instance(), c.bytes, &r), c.verdict) << c.name;
        // Data that is not the importer's is a verdict of 0 with a result of 0, not an error.
        EXPECT_EQ(r, 0) << c.name;
    }
    // Layers I and II only when allowed.
    const uint8_t one = 1;
    // Set only after the loop, whose Layer II case expects a refusal from this same instance while
    // the property is still off.
    ASSERT_EQ(ComponentSetProperty(imp.instance(), kClass, FourCharCode("amop"), 1, &one), 0);
    EXPECT_EQ(Validate(imp.instance(), ReadFile(DataPath("layer2-44k.mp2"))), 128);
}

TEST_F(ImporterRequests, ValidateFileAnswersOneOrZero) {
    Importer imp;
    const std::string good = WriteTempFile("good.mp3", SmallStream());
    // A frame header begins with a byte of 0xFF, so a file of 0x55 bytes holds no place where a
    // frame could start.
    const std::string bad = WriteTempFile("bad.mp3", std::vector<uint8_t>(3000, 0x55));
    const FileSpec goodSpec{good.c_str()}, badSpec{bad.c_str()}, missing{"/nonexistent/file.mp3"};
    uint8_t verdict = 0xCC;
    EXPECT_EQ(MovieImporterValidateFile(imp.instance(), &goodSpec, nullptr, &verdict), 0);
    // The file request answers 1 where the data-reference request answers 128 for the same stream.
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(MovieImporterValidateFile(imp.instance(), &badSpec, nullptr, &verdict), 0);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(MovieImporterValidateFile(imp.instance(), &missing, nullptr, &verdict), ErrFileNotFound);
    // Without a file, the handle.
    const std::vector<uint8_t> stream = SmallStream();
    Handle data = nullptr;
    ASSERT_EQ(HandleFromBytes(stream.data(), &data, static_cast<Size>(stream.size())), 0);
    EXPECT_EQ(MovieImporterValidateFile(imp.instance(), nullptr, data, &verdict), 0);
    EXPECT_EQ(verdict, 1);
    HandleFree(data);
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

TEST_F(ImporterRequests, RefusedInFlagsImportNothing) {
    // Every value here has bit 2 or bit 4 set. 6 has both and 0x12 carries another bit beside 2,
    // so the flags must be tested as bits and not compared as whole values.
    for (uint32_t flags : {2u, 4u, 6u, 0x12u}) {
        Importer imp;
        OwnedMovie movie;
        const ImportOutcome o = ImportBytes(imp.instance(), SmallStream(), movie.get(), flags);
        EXPECT_EQ(o.result, ErrBadParameter) << flags;
        EXPECT_EQ(o.outFlags, 0u);
        EXPECT_EQ(MovieCountTracks(movie.get()), 0);
    }
    // In flag 1 is the Embed importer's to refuse, not this one's.
    Importer imp;
    OwnedMovie movie;
    EXPECT_EQ(ImportBytes(imp.instance(), SmallStream(), movie.get(), 1).result, 0);
}

TEST_F(ImporterRequests, HandleImportMakesOneTrack) {
    Importer imp;
    OwnedMovie movie;
    // Counted with the importer and the movie already open, and compared while both still are, so
    // a difference can come only from the import itself.
    const int handles = host::LiveHandleCount();
    const ImportOutcome o = ImportBytes(imp.instance(), SmallStream(), movie.get());
    ASSERT_EQ(o.result, 0);
    // The flags match exactly: an import finished in one request does not ask for idle time.
    EXPECT_EQ(o.outFlags, kImportOutTrackCreated);
    EXPECT_EQ(o.track, MovieGetIndexedTrack(movie.get(), 1));
    // 30 frames of 576 samples are 17280 samples; at 8000 Hz that is 2.16 seconds, or 1296 in the
    // movie's scale of 600.
    EXPECT_EQ(o.duration, 30 * 576 * 600 / 8000);
    EXPECT_EQ(MovieCountTracks(movie.get()), 1);
    int32_t state = 0;
    EXPECT_EQ(MovieImporterGetLoadState(imp.instance(), &state), 0);
    EXPECT_EQ(state, kLoadStateComplete);
    TimeValue loaded = -1;
    EXPECT_EQ(MovieImporterGetMaxLoadedTime(imp.instance(), &loaded), 0);
    EXPECT_EQ(loaded, o.duration);
    // The import keeps no description, handler or wrapper after it ended.
    EXPECT_EQ(host::LiveHandleCount(), handles);
}

TEST_F(ImporterRequests, ImportAtATimeStartsThere) {
    Importer imp;
    OwnedMovie movie;
    Handle data = nullptr;
    const std::vector<uint8_t> stream = SmallStream();
    ASSERT_EQ(HandleFromBytes(stream.data(), &data, static_cast<Size>(stream.size())), 0);
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t flags = 0;
    ASSERT_EQ(MovieImporterFromHandle(imp.instance(), data, movie.get(), Track::None, &track, 600, &duration, 0,
                                      &flags),
              0);
    HandleFree(data);
    // The reported duration is that of the added audio alone, 1296; the track also counts the 600
    // units before it and lasts 1896.
    EXPECT_EQ(duration, 30 * 576 * 600 / 8000);
    EXPECT_EQ(TrackGetDuration(track), 600 + duration);
    // Time 300 lies in the empty stretch before the audio and has no media time; 600 is where
    // media time 0 begins.
    EXPECT_EQ(TrackTimeInMedia(track, 300), -1);
    EXPECT_EQ(TrackTimeInMedia(track, 600), 0);
}

TEST_F(ImporterRequests, FileImport) {
    Importer imp;
    const std::string path = WriteTempFile("a.mp3", SmallStream());
    const FileSpec file{path.c_str()};
    OwnedMovie movie;
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t flags = 0;
    ASSERT_EQ(MovieImporterFromFile(imp.instance(), &file, movie.get(), Track::None, &track, 0, &duration, 0, &flags), 0);
    EXPECT_EQ(flags, kImportOutTrackCreated);
    // The media reads the file through an alias.
    Handle ref = nullptr;
    OSType type = 0;
    // The reference handed back belongs to the caller, who has to free it.
    ASSERT_EQ(MediaGetDataRef(TrackGetMedia(track), &ref, &type), 0);
    EXPECT_EQ(type, kDataRefAlias);
    HandleFree(ref);
    std::remove(path.c_str());

    // A file that cannot be made an alias: its error, nothing imported.
    const FileSpec missing{"/nonexistent/dir/a.mp3"};
    OwnedMovie other;
    flags = 0xFFFF;
    EXPECT_EQ(MovieImporterFromFile(imp.instance(), &missing, other.get(), Track::None, &track, 0, &duration, 0, &flags),
              ErrFileNotFound);
    EXPECT_EQ(MovieCountTracks(other.get()), 0);
}

TEST_F(ImporterRequests, DataRangeLimitsTheImport) {
    Importer imp;
    const std::vector<uint8_t> stream = SmallStream();
    std::vector<uint8_t> file(500, 0xEE);   // junk before the range
    Append(file, stream);
    Append(file, std::vector<uint8_t>(300, 0x00));
    // The limit is an end offset, not a length: 500 + 1440 = 1940 falls right after the 20th
    // frame. Taken as a length from 500, it would let 26 whole frames in.
    const int64_t start = 500, limit = 500 + 20 * 72;
    ASSERT_EQ(MovieImporterSetDataRange64(imp.instance(), &start, &limit), 0);
    OwnedMovie movie;
    const ImportOutcome o = ImportBytes(imp.instance(), file, movie.get());
    ASSERT_EQ(o.result, 0);
    const MovieSummary s = Summarise(movie.get());
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].mediaDuration, 20 * 576);
    // Sample offsets count from the start of the data, not from the start of the range.
    EXPECT_EQ(int64_t{s.tracks[0].runs.front().dataOffset}, 500);
    // The 32-bit form; a range with nothing in it.
    EXPECT_EQ(ComponentSendRequest(imp.instance(), ImportRequestSetDataRange, uint32_t{5000}, uint32_t{0}), 0);
    OwnedMovie empty;
    EXPECT_EQ(ImportBytes(imp.instance(), file, empty.get()).result, ErrNothingImported);
    EXPECT_EQ(MovieCountTracks(empty.get()), 0);
}

TEST_F(ImporterRequests, NothingToImport) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Empty input gets the same answer as input without frames, not a parameter error. The three
    // bytes begin like a frame header but fall one short of its four.
    const Case cases[] = {
        {"only a tag", Id3v2Tag(4, 0, std::vector<uint8_t>(50, 0))},
        {"zeros", std::vector<uint8_t>(2000, 0)},
        {"empty", {}},
        {"three bytes", {0xFF, 0xFB, 0x90}},
    };
    for (const Case& c : cases) {
        Importer imp;
        OwnedMovie movie;
        const ImportOutcome o = ImportBytes(imp.instance(), c.bytes, movie.get());
        EXPECT_EQ(o.result, ErrNothingImported) << c.name;
        EXPECT_EQ(o.outFlags, 0u) << c.name;
        EXPECT_EQ(MovieCountTracks(movie.get()), 0) << c.name;
    }
}

TEST_F(ImporterRequests, MimeTypesAndSmallRequests) {
    Importer imp;
    Handle types = nullptr;
    ASSERT_EQ(MovieImporterGetMimeTypes(imp.instance(), &types), 0);
    // The length comes from the handle's size, so the text needs no terminating zero and the
    // search may pass over zero bytes inside the list.
    const std::string text(reinterpret_cast<const char*>(*types), static_cast<size_t>(HandleGetSize(types)));
    EXPECT_NE(text.find("audio/mpeg"), std::string::npos);
    HandleFree(types);
    EXPECT_EQ(MovieImporterSetNonBlocking(imp.instance(), 1), 0);
    uint8_t nonBlocking = 0;
    EXPECT_EQ(ComponentSendRequest(imp.instance(), ImportRequestGetNonBlocking, &nonBlocking), 0);
    EXPECT_EQ(nonBlocking, 1);
    EXPECT_EQ(ComponentSendRequest(imp.instance(), ImportRequestSetMovieFlags, uint32_t{0xFFFFFFFF}), 0);
    // Before any import: idle without a movie.
    uint32_t flags = 0;
    // The call fails but still reports completion, so a caller that idles until the complete flag
    // appears does not loop forever.
    EXPECT_EQ(MovieImporterIdle(imp.instance(), 0, &flags), ErrBadParameter);
    EXPECT_EQ(flags, kImportOutComplete);
    TimeValueRecord left{};
    EXPECT_EQ(MovieImporterEstimateCompletionTime(imp.instance(), &left), 0);
    EXPECT_EQ(left.value, 0);
    EXPECT_EQ(left.scale, 60u);
    // Before an import the request succeeds without writing a time, so the caller's own value
    // stays.
    TimeValue loaded = 1234;
    EXPECT_EQ(MovieImporterGetMaxLoadedTime(imp.instance(), &loaded), 0);
    EXPECT_EQ(loaded, 1234);
}

TEST_F(ImporterRequests, MissingArgumentsAreRefused) {
    Importer imp;
    const ComponentInstance i = imp.instance();
    uint8_t verdict = 0xCC;
    // The verdict is cleared even though the call fails, so a caller that overlooks the error does
    // not read a leftover value as acceptance.
    EXPECT_NE(MovieImporterValidateFile(i, nullptr, nullptr, &verdict), 0);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(MovieImporterValidateFile(i, nullptr, nullptr, nullptr), ErrBadParameter);
    OwnedMovie movie;
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t flags = 0;
    EXPECT_NE(MovieImporterFromHandle(i, nullptr, movie.get(), Track::None, &track, 0, &duration, 0, &flags), 0);
    EXPECT_EQ(MovieCountTracks(movie.get()), 0);
    EXPECT_EQ(MovieImporterFromDataRef(i, nullptr, kDataRefHandle, movie.get(), Track::None, &track, 0, &duration, 0,
                                       &flags),
              ErrBadParameter);
    // The same call without a place for the out flags: the refusal must not write through the null
    // pointer.
    EXPECT_EQ(MovieImporterFromDataRef(i, nullptr, kDataRefHandle, movie.get(), Track::None, &track, 0, &duration, 0,
                                       nullptr),
              ErrBadParameter);
    EXPECT_EQ(MovieImporterGetLoadState(i, nullptr), ErrBadParameter);
    EXPECT_EQ(MovieImporterEstimateCompletionTime(i, nullptr), ErrBadParameter);
    // Into a movie that is not there.
    const ImportOutcome o = ImportBytes(i, SmallStream(), static_cast<Movie>(0x7777));
    // Any error will do. The fixture's count then shows that the failed import left no handle
    // behind.
    EXPECT_NE(o.result, 0);
}

TEST_F(ImporterRequests, ContextThatRefusesTheReference) {
    // The policy is set for the host as a whole, not for one importer. It is taken back right
    // after the import, before the checks, so that it cannot reach later tests.
    host::SetContextPolicy([](Handle, OSType) -> OSErr { return -2055; });
    Importer imp;
    OwnedMovie movie;
    const ImportOutcome o = ImportBytes(imp.instance(), SmallStream(), movie.get());
    host::SetContextPolicy(nullptr);
    // The policy's own error reaches the caller unchanged instead of being turned into one of the
    // importer's codes.
    EXPECT_EQ(o.result, -2055);
    EXPECT_EQ(MovieCountTracks(movie.get()), 0);
}

}  // namespace
