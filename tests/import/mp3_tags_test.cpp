// Hand-made tags around a small stream: ID3v2.2, tag-level
// unsynchronisation, compressed frames, extended headers, the text
// encodings, comment descriptions, ID3v1 beside ID3v2, and the tags at the
// end that are only measured (Lyrics3, APE, a footed ID3v2 tag, the
// trailer) — and hostile sizes, which must neither hang the import nor move
// the end of the audio outside the file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <tuple>

#include "host/memory_hooks.h"
#include "tests/import/import_test_support.h"
#include "tests/support/leak_checked_test.h"

using namespace importtest;

namespace {

// Each test runs Import on a file built in memory and compares plain values, so importers and
// movies are already gone when TearDown counts. LoadLibrary comes before StartLeakCheck, so that
// loading happens ahead of the counting.
class Tags : public testsupport::LeakCheckedTest {
protected:
    void SetUp() override {
        LoadLibrary();
        StartLeakCheck();
    }
    void TearDown() override {
        // Every import leaves as many handles and blocks as it found.
        ExpectNoLeaks(testsupport::CountInstances::No);
    }
};

// Holds what a test needs after the movie is gone. The items are compared as whole vectors, so
// their order and any extra item matter.
struct Imported {
    ComponentResult result = 0;
    std::vector<TextItem> items;
    MovieSummary summary;
};

// Uses a new importer and a new movie for each file, so nothing carries over between cases.
// Everything is collected into `out` before the return destroys the locals, the movie first and
// then the importer.
Imported Import(const std::vector<uint8_t>& file) {
    Importer imp;
    OwnedMovie movie;
    Imported out;
    out.result = ImportBytes(imp.instance(), file, movie.get()).result;
    out.items = UserDataItems(movie.get());
    // Metadata is appended after user data, which is why the expected lists put the U entries
    // before the M entries.
    for (const TextItem& t : MetadataItems(movie.get())) out.items.push_back(t);
    out.summary = Summarise(movie.get());
    return out;
}

// Expected user data item. The 0xA9 byte is put in front, so U("nam", ...) has the key A9 'n' 'a'
// 'm'; type 0 and an empty language are fixed for this kind.
TextItem U(const std::string& type, const std::string& text) { return {"udta", "\xA9" + type, text, 0, ""}; }
// Expected metadata item. In these tests the type is 1 for text from encodings 0 and 3, and 2 for
// text from the UTF-16 encodings 1 and 2.
TextItem M(const std::string& key, const std::string& text, uint32_t type, const std::string& language = "") {
    return {"meta", key, text, type, language};
}

// The audio starts at before.size() and ends at that plus the size of SmallStream(). The offset
// checks below rely on nothing else being put in between.
std::vector<uint8_t> WithStream(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after = {}) {
    std::vector<uint8_t> f = before;
    Append(f, SmallStream());
    Append(f, after);
    return f;
}

// Puts a zero after an FF that could be read as the start of a frame sync, or whose following zero
// would be taken for a stuffed one: FF E0 becomes FF 00 E0, and FF 00 becomes FF 00 00.
std::vector<uint8_t> Unsynchronise(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        // The test for the last byte must stand first, since it keeps in[i + 1] from reading past
        // the end. A final FF gets a zero too.
        if (in[i] == 0xFF && (i + 1 == in.size() || in[i + 1] == 0x00 || (in[i + 1] & 0xE0) == 0xE0)) out.push_back(0);
    }
    return out;
}

// Reserves the worst case that zlib names, lets compress() put the real length into `size`, then
// cuts the vector to it. Without the cut, unused zero bytes would follow the stream.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, in.data(), static_cast<uLong>(in.size())), Z_OK);
    out.resize(size);
    return out;
}

// Data of a compressed version 2.3 frame: the unpacked length in four big-endian bytes, then the
// zlib stream. `declared` is written without a check, so a case can give a length that does not
// match the text.
std::vector<uint8_t> CompressedFrameData(uint32_t declared, const std::vector<uint8_t>& text) {
    std::vector<uint8_t> d;
    AppendBE32(d, declared);
    Append(d, Deflate(text));
    return d;
}

// 17280, the media duration of the stream with no tag bytes counted as audio.
constexpr int64_t kStreamDuration = 30 * 576;

// Takes the largest end over the runs of the first track, so their order does not matter. at(0)
// throws if there is no track, and a track without runs gives 0.
int64_t AudioEnd(const MovieSummary& s) {
    int64_t end = 0;
    for (const auto& r : s.tracks.at(0).runs) end = std::max<int64_t>(end, r.dataOffset + r.dataSize);
    return end;
}

TEST_F(Tags, Version22) {
    std::vector<uint8_t> body;
    Append(body, Id3v2Frame(2, "TT2", TextData(0, Bytes("Two Two"))));
    Append(body, Id3v2Frame(2, "TP1", TextData(0, Bytes("Old Artist"))));
    // Comment layout: encoding byte, three-letter language, description closed by a zero, then the
    // text. The language is expected back on the metadata item but not on the user data item.
    std::vector<uint8_t> comment = {0};
    AppendText(comment, "eng");
    comment.push_back(0);   // empty description
    AppendText(comment, "old comment");
    Append(body, Id3v2Frame(2, "COM", comment));
    // A well-formed frame with an id that maps to nothing must be passed over without adding an
    // item.
    Append(body, Id3v2Frame(2, "XYZ", TextData(0, Bytes("unknown id"))));
    Append(body, std::vector<uint8_t>(20, 0));   // padding
    const Imported r = Import(WithStream(Id3v2Tag(2, 0, body)));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("nam", "Two Two"), U("ART", "Old Artist"), U("cmt", "old comment"),
                                              M("name", "Two Two", 1), M("arts", "Old Artist", 1),
                                              M("cmmt", "old comment", 1, "eng")}));
    // A version 2.2 tag with flag 0x40 (its compression) adds nothing.
    const Imported compressed = Import(WithStream(Id3v2Tag(2, 0x40, body)));
    ASSERT_EQ(compressed.result, 0);
    EXPECT_TRUE(compressed.items.empty());
    // The frames are ignored but the tag is still skipped by its size, so the duration is that of
    // the bare stream.
    EXPECT_EQ(compressed.summary.tracks.at(0).mediaDuration, kStreamDuration);
}

// The frame sizes are written before the stuffing and so count plain bytes. The reader has to undo
// the stuffing before it walks the frames, or it would look for TPE1 one byte too early.
TEST_F(Tags, UnsynchronisedTag) {
    std::vector<uint8_t> body;
    Append(body, Id3v2Frame(3, "TIT2", TextData(0, Bytes("\xFF\xE0yes"))));
    Append(body, Id3v2Frame(3, "TPE1", TextData(0, Bytes("\xFF"))));
    Append(body, Id3v2Frame(3, "TALB", TextData(0, Bytes("after"))));
    const std::vector<uint8_t> plain = body;
    body = Unsynchronise(body);
    // Makes sure that the sample really contains a place to stuff; otherwise the 0x80 flag would
    // be tested on unchanged bytes. Here it is the FF E0 in the title; the FF in TPE1 is followed
    // by 'T' and needs nothing.
    ASSERT_GT(body.size(), plain.size());
    const Imported r = Import(WithStream(Id3v2Tag(3, 0x80, body)));
    ASSERT_EQ(r.result, 0);
    // User data keeps the Latin-1 bytes, while metadata holds them as UTF-8: FF becomes C3 BF and
    // E0 becomes C3 A0.
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("nam", "\xFF\xE0yes"), U("ART", "\xFF"), U("alb", "after"),
                                              M("name", "\xC3\xBF\xC3\xA0yes", 1), M("arts", "\xC3\xBF", 1),
                                              M("albm", "after", 1)}));
    EXPECT_EQ(r.summary.tracks.at(0).mediaDuration, kStreamDuration);
}

// `title` is 15 bytes: the encoding byte and 14 letters. The declared lengths below are to be read
// against that number.
TEST_F(Tags, CompressedFrames) {
    const std::vector<uint8_t> title = TextData(0, Bytes("Squeezed title"));
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::vector<TextItem> items;
    };
    // A declared 200 is accepted for 15 real bytes, but 4 is too small to hold them and the frame
    // is dropped. Two bytes of data cannot even hold the length field. In the failing cases the
    // import still succeeds, just without items.
    const Case cases[] = {
        {"2.3", Id3v2Frame(3, "TIT2", CompressedFrameData(static_cast<uint32_t>(title.size()), title), 0x80),
         {U("nam", "Squeezed title"), M("name", "Squeezed title", 1)}},
        // The declared length is more than the stream gives: only what it gave is text.
        {"declared longer", Id3v2Frame(3, "TIT2", CompressedFrameData(200, title), 0x80),
         {U("nam", "Squeezed title"), M("name", "Squeezed title", 1)}},
        {"declared 40000", Id3v2Frame(3, "TIT2", CompressedFrameData(40000, title), 0x80), {}},
        {"declared 0", Id3v2Frame(3, "TIT2", CompressedFrameData(0, title), 0x80), {}},
        {"not zlib", Id3v2Frame(3, "TIT2", {0, 0, 0, 20, 1, 2, 3, 4, 5, 6}, 0x80), {}},
        {"too short for its length", Id3v2Frame(3, "TIT2", {0, 0}, 0x80), {}},
        {"output does not fit", Id3v2Frame(3, "TIT2", CompressedFrameData(4, title), 0x80), {}},
    };
    for (const Case& c : cases) {
        const Imported r = Import(WithStream(Id3v2Tag(3, 0, c.frame)));
        ASSERT_EQ(r.result, 0) << c.name;
        EXPECT_EQ(r.items, c.items) << c.name;
    }
    // Version 2.4: compression with a data-length indicator (syncsafe).
    std::vector<uint8_t> data;
    // Syncsafe numbers carry seven bits per byte; for 15 the bytes are 00 00 00 0F.
    AppendSyncsafe(data, static_cast<uint32_t>(title.size()));
    Append(data, Deflate(title));
    // Flag 0x09 joins 0x08, compression, with 0x01, the data-length indicator.
    const Imported r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", data, 0x09))));
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("nam", "Squeezed title"), M("name", "Squeezed title", 1)}));
}

// A data-length indicator without compression declares more than the frame
// holds; the text ends with the frame.
TEST_F(Tags, DeclaredLengthNeverReachesPastTheFrame) {
    std::vector<uint8_t> title;
    // The largest value that four syncsafe bytes can hold, 7F 7F 7F 7F, against a frame with 10
    // bytes of data: 4 for this length, 1 for the encoding and 5 for the text.
    AppendSyncsafe(title, 0x0FFFFFFF);
    Append(title, TextData(0, Bytes("Short")));
    std::vector<uint8_t> body = Id3v2Frame(4, "TIT2", title, 0x01);
    // This second frame shows that the walk goes on from the frame's own size and not from the
    // declared length.
    Append(body, Id3v2Frame(4, "TPE1", TextData(0, Bytes("Next"))));
    const Imported r = Import(WithStream(Id3v2Tag(4, 0, body)));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("nam", "Short"), U("ART", "Next"), M("name", "Short", 1),
                                              M("arts", "Next", 1)}));
}

TEST_F(Tags, ExtendedHeaderAndEncodings) {
    // 2.3 with an extended header of 6 bytes announced as 6: frames at 20.
    std::vector<uint8_t> body;
    // In version 2.3 this length does not count its own four bytes. The first frame is therefore
    // at 10 + 4 + 6 = 20, after the tag header, the length and the 6 bytes.
    AppendBE32(body, 6);
    Append(body, std::vector<uint8_t>(6, 0));
    Append(body, Id3v2Frame(3, "TIT2", TextData(0, Bytes("Extended"))));
    Imported r = Import(WithStream(Id3v2Tag(3, 0x40, body)));
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("nam", "Extended"), M("name", "Extended", 1)}));

    // 2.4 TIT2, encoding 1, FF FE 41 00: metadata 00 41 (UTF-16 big-endian), no user data.
    r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", {1, 0xFF, 0xFE, 0x41, 0x00}))));
    EXPECT_EQ(r.items, (std::vector<TextItem>{M("name", "A", 2)}));
    // Big-endian with its mark; without a mark (no metadata); encoding 2; encoding 3; an unknown encoding.
    r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", {1, 0xFE, 0xFF, 0x00, 0x42}))));
    // The mark FE FF selects big-endian, so 00 42 is "B". As with the little-endian title, UTF-16
    // text gives metadata only.
    EXPECT_EQ(r.items, (std::vector<TextItem>{M("name", "B", 2)}));
    r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", {1, 0x00, 0x43}))));
    EXPECT_TRUE(r.items.empty());
    r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", {2, 0x00, 0x44, 0x00, 0x00, 0x00, 0x45}))));
    // Encoding 2 is big-endian without a mark. The text stops at the 00 00 terminator, so "D" is
    // kept and the 00 45 behind it is not.
    EXPECT_EQ(r.items, (std::vector<TextItem>{M("name", "D", 2)}));
    r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", TextData(3, Bytes("\xC3\xA9t\xC3\xA9"))))));
    // UTF-8 text goes into the metadata unchanged, with type 1, and gives no user data.
    EXPECT_EQ(r.items, (std::vector<TextItem>{M("name", "\xC3\xA9t\xC3\xA9", 1)}));
    r = Import(WithStream(Id3v2Tag(4, 0, Id3v2Frame(4, "TIT2", TextData(7, Bytes("seven"))))));
    EXPECT_TRUE(r.items.empty());
}

// Builds comment data with the fixed language "deu". The caller must include the terminator in
// `description`: {0} is an empty one, {'x', 0} is "x".
std::vector<uint8_t> Comment(uint8_t encoding, const std::vector<uint8_t>& description, const std::string& text) {
    std::vector<uint8_t> d = {encoding};
    AppendText(d, "deu");
    Append(d, description);
    AppendText(d, text);
    return d;
}

TEST_F(Tags, CommentsNeedAnEmptyDescription) {
    Imported r = Import(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "COMM", Comment(0, {'x', 0}, "with x")))));
    EXPECT_TRUE(r.items.empty());
    r = Import(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "COMM", Comment(0, {0}, "plain")))));
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("cmt", "plain"), M("cmmt", "plain", 1, "deu")}));
    // UTF-16: a description that is only a byte-order mark counts as empty.
    std::vector<uint8_t> text = {0xFF, 0xFE, 'h', 0, 'i', 0};
    // Encoding 1 makes the terminator two bytes wide, so the description is FF FE followed by 00
    // 00. The text then brings its own mark.
    std::vector<uint8_t> d = {1};
    AppendText(d, "XXX");
    Append(d, {0xFF, 0xFE, 0, 0});
    Append(d, text);
    r = Import(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "COMM", d))));
    EXPECT_EQ(r.items, (std::vector<TextItem>{M("cmmt", "hi", 2)}));   // "XXX": no language
    // A TXXX frame is a comment too: only without description.
    std::vector<uint8_t> txxx = {0};
    // Unlike a comment, this layout has no language: the description follows the encoding byte
    // directly.
    AppendText(txxx, "key");
    txxx.push_back(0);
    AppendText(txxx, "value");
    r = Import(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "TXXX", txxx))));
    EXPECT_TRUE(r.items.empty());
    // Layouts too short for their fields.
    r = Import(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "COMM", {0, 'e'}))));
    EXPECT_TRUE(r.items.empty());
}

TEST_F(Tags, FirstTagWinsAndId3v1FillsIn) {
    // The ID3v2 title comes first; the ID3v1 title of four letters and 26
    // spaces does not replace it, its year is added.
    std::vector<uint8_t> v1 = Id3v1Tag("Four                          ", "Artist", "", "1999", "", 0);
    const Imported r = Import(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "TIT2", TextData(1, {0xFF, 0xFE, 'T', 0}))), v1));
    // The UTF-16 title gives metadata only, yet "Four" is not put into the free user data place:
    // the title as a whole counts as given. The track number 0 adds no item.
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("ART", "Artist"), U("day", "1999"), M("name", "T", 2)}));
    // The audio must end where the same file without the ID3v1 tag would end, so its 128 bytes are
    // not taken as sound.
    EXPECT_EQ(AudioEnd(r.summary), static_cast<int64_t>(WithStream(Id3v2Tag(3, 0, Id3v2Frame(3, "TIT2", TextData(1, {0xFF, 0xFE, 'T', 0})))).size()));
    // Alone, the four letters without their spaces.
    const Imported alone = Import(WithStream({}, Id3v1Tag("Four                          ", "", "", "", "", 9)));
    // ID3v1 fields appear as user data only, and the track number byte 9 becomes the text "9".
    EXPECT_EQ(alone.items, (std::vector<TextItem>{U("nam", "Four"), U("trk", "9")}));
    // A second tag of the same kind adds nothing of what the first gave.
    std::vector<uint8_t> two = Id3v2Tag(3, 0, Id3v2Frame(3, "TIT2", TextData(0, Bytes("First"))));
    Append(two, Id3v2Tag(3, 0, Id3v2Frame(3, "TIT2", TextData(0, Bytes("Second")))));
    const Imported both = Import(WithStream(two));
    EXPECT_EQ(both.items, (std::vector<TextItem>{U("nam", "First"), M("name", "First", 1)}));
    // The second tag gives no items but must still be stepped over, so the audio starts after
    // both.
    EXPECT_EQ(int64_t{both.summary.tracks.at(0).runs.front().dataOffset}, static_cast<int64_t>(two.size()));
}

// Writes `sizeField` as given, in little-endian order. An APE size counts the items and the
// 32-byte footer but not the header, so ApeTag(1000, true) is 32 + 968 + 32 = 1032 bytes.
std::vector<uint8_t> ApeTag(uint32_t sizeField, bool withHeader) {
    std::vector<uint8_t> tag;
    auto block = [&](bool header) {
        std::vector<uint8_t> b;
        AppendText(b, "APETAGEX");
        b.insert(b.end(), {0xD0, 0x07, 0, 0});   // version 2000
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(sizeField >> (8 * i)));
        b.insert(b.end(), {0, 0, 0, 0});   // items
        // Bit 31 says that the tag has a header, and bit 29 marks this block as the header and not
        // the footer.
        const uint32_t flags = (withHeader ? 0x80000000u : 0) | (header ? 0x20000000u : 0);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(flags >> (8 * i)));
        b.insert(b.end(), 8, 0);
        return b;
    };
    if (withHeader) Append(tag, block(true));
    // Filler is added only for plausible sizes. A huge size yields just the blocks, which keeps
    // the test file small and the stated size false; below 32 the subtraction would wrap round.
    if (sizeField >= 32 && sizeField < 100000) tag.insert(tag.end(), sizeField - 32, 'a');
    Append(tag, block(false));
    return tag;
}

// A 68-byte block padded with spaces, with the two words in little-endian order at 0 and 16.
// `version` must have at least four characters, since four are copied to offset 52.
std::vector<uint8_t> Trailer(const std::string& version, uint32_t word0, uint32_t word16) {
    std::vector<uint8_t> t(68, ' ');
    for (int i = 0; i < 4; ++i) {
        t[i] = uint8_t(word0 >> (8 * i));
        t[16 + i] = uint8_t(word16 >> (8 * i));
    }
    std::memcpy(t.data() + 20, "Brava Software Inc.", 19);
    std::memcpy(t.data() + 52, version.data(), 4);
    return t;
}

TEST_F(Tags, TagsAtTheEndLeaveTheAudioRange) {
    // Nothing stands before the stream in these files, so its size is also the offset where the
    // audio must end.
    const int64_t streamEnd = static_cast<int64_t>(SmallStream().size());
    const std::vector<uint8_t> v1 = Id3v1Tag("End", "", "", "", "", 0);
    std::vector<uint8_t> lyrics2;
    AppendText(lyrics2, "LYRICSBEGININD00002");
    AppendText(lyrics2, "10");
    // The size 000021 counts from LYRICSBEGIN to the end of the field data: 11 + 3 + 5 + 2 = 21.
    // The six digits and the closing LYRICS200 are not included.
    AppendText(lyrics2, "000021LYRICS200");
    std::vector<uint8_t> lyrics1;
    AppendText(lyrics1, "LYRICSBEGINsome words");
    // This older form carries no size, so its beginning can be found only by looking for
    // LYRICSBEGIN.
    AppendText(lyrics1, "LYRICSEND");
    std::vector<uint8_t> footed = Id3v2Tag(4, 0x10, Id3v2Frame(4, "TIT2", TextData(0, Bytes("Footed"))));
    footed[0] = 'I';
    {
        // The footer repeats the 10-byte header with "3DI" in place of "ID3". Version, flags and
        // size must agree with the header, and the size counts neither of the two.
        std::vector<uint8_t> footer(footed.begin(), footed.begin() + 10);
        footer[0] = '3';
        footer[1] = 'D';
        footer[2] = 'I';
        Append(footed, footer);
    }
    std::vector<uint8_t> trailerBody(7868, 'b');
    // Body and trailer are 7868 + 68 = 7936 bytes, and the whole of it must be left out of the
    // audio.
    Append(trailerBody, Trailer("3.00", 0, 0));
    struct Case {
        const char* name;
        std::vector<uint8_t> after;
        std::vector<TextItem> items;
    };
    std::vector<uint8_t> apeThenV1 = ApeTag(1000, true);
    ASSERT_EQ(apeThenV1.size(), 1032u);
    Append(apeThenV1, v1);
    // Here the ID3v1 tag is no longer the last thing in the file. It comes to light only after the
    // APE tag has been measured and taken off.
    std::vector<uint8_t> v1ThenApe = v1;
    Append(v1ThenApe, ApeTag(100, false));
    std::vector<uint8_t> lyrics2ThenV1 = lyrics2;
    Append(lyrics2ThenV1, v1);
    std::vector<uint8_t> lyrics1ThenV1 = lyrics1;
    Append(lyrics1ThenV1, v1);
    const Case cases[] = {
        {"ID3v1", v1, {U("nam", "End")}},
        {"APE with header, then ID3v1", apeThenV1, {U("nam", "End")}},
        {"ID3v1, then APE", v1ThenApe, {U("nam", "End")}},
        {"Lyrics3 v2 before ID3v1", lyrics2ThenV1, {U("nam", "End")}},
        {"Lyrics3 v1 before ID3v1", lyrics1ThenV1, {U("nam", "End")}},
        {"footed ID3v2", footed, {U("nam", "Footed"), M("name", "Footed", 1)}},
        {"trailer", trailerBody, {}},
    };
    for (const Case& c : cases) {
        const Imported r = Import(WithStream({}, c.after));
        ASSERT_EQ(r.result, 0) << c.name;
        EXPECT_EQ(r.items, c.items) << c.name;
        // For well-formed tags the end must match exactly; one byte more would mean that part of a
        // tag is taken as audio.
        EXPECT_EQ(AudioEnd(r.summary), streamEnd) << c.name;
        EXPECT_EQ(r.summary.tracks.at(0).mediaDuration, kStreamDuration) << c.name;
    }
}

// Sizes that are larger than the audio, or negative, match nothing: the
// end of the audio stays inside the file and the import ends.
TEST_F(Tags, HostileTrailingSizes) {
    // Used as the lower limit for the end of the audio: a false size must not cut into the stream.
    const int64_t fileBase = static_cast<int64_t>(SmallStream().size());
    std::vector<uint8_t> hugeLyrics;
    AppendText(hugeLyrics, "999999LYRICS200");
    Append(hugeLyrics, Id3v1Tag("Huge", "", "", "", "", 0));
    std::vector<uint8_t> badDigits;
    // Fills the six places of the size field, but with a sign. Taken as a number, -143 would
    // exactly cancel the 15 bytes of size and mark plus the 128 of the ID3v1 tag.
    AppendText(badDigits, "-00143LYRICS200");
    Append(badDigits, Id3v1Tag("Digits", "", "", "", "", 0));
    // The syncsafe size is 268435455 bytes, far more than stands before this footer.
    std::vector<uint8_t> footer = {'3', 'D', 'I', 4, 0, 0x10, 0x7F, 0x7F, 0x7F, 0x7F};
    // A trailer of size -128 just before an ID3v1 tag: the two would take
    // turns taking and giving back the same 128 bytes.
    std::vector<uint8_t> pingPong = Trailer("1.00", 8064, 0);
    Append(pingPong, Id3v1Tag("Ping", "", "", "", "", 0));
    // The largest signed 32-bit value, so adding anything to it in that width would overflow.
    std::vector<uint8_t> bigTrailer = Trailer("3.00", 0, 0x7FFFFFFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {"APE larger than the file", ApeTag(0x7FFFFFF0, true)},
        {"APE smaller than its footer", ApeTag(8, false)},
        {"Lyrics3 larger than the file", hugeLyrics},
        {"Lyrics3 size not digits", badDigits},
        {"footer larger than the file", footer},
        {"trailer of negative size", pingPong},
        {"trailer larger than the file", bigTrailer},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = WithStream({}, c.after);
        const Imported r = Import(file);
        ASSERT_EQ(r.result, 0) << c.name;
        ASSERT_EQ(r.summary.tracks.size(), 1u) << c.name;
        // Only limits are checked here, since the bytes of a tag that was not recognised may count
        // as audio.
        EXPECT_GE(AudioEnd(r.summary), fileBase) << c.name;
        EXPECT_LE(AudioEnd(r.summary), static_cast<int64_t>(file.size())) << c.name;
        EXPECT_GE(r.summary.tracks.at(0).mediaDuration, kStreamDuration) << c.name;
    }
}

TEST_F(Tags, HostileLeadingSizes) {
    // A tag that says it is larger than the file: nothing to import.
    std::vector<uint8_t> big = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    // The stream does follow the ten header bytes, but it lies within the size that the tag
    // claims.
    EXPECT_EQ(Import(WithStream(big)).result, ErrNothingImported);
    // Frames whose sizes run past the tag, an extended header past the tag,
    // frame headers cut off: the frames are passed over, the audio stays.
    std::vector<uint8_t> frames;
    AppendText(frames, "TIT2");
    AppendBE32(frames, 0x7FFFFFF0);
    frames.insert(frames.end(), {0, 0, 0, 'x'});
    std::vector<uint8_t> negative;
    AppendText(negative, "TIT2");
    // Negative when read as a signed 32-bit number, so a check for "too large" alone would let it
    // through.
    AppendBE32(negative, 0x80000010);
    negative.insert(negative.end(), {0, 0});
    std::vector<uint8_t> extended;
    AppendBE32(extended, 0xFFFFFFF0);
    // Too short for a four-letter id; in version 2.2 it is a complete id with no size after it.
    std::vector<uint8_t> cut = {'T', 'I', 'T'};
    // The outer tag size is correct in each case and only the contents are broken. Version 9
    // stands for an unknown version, which must still be skipped.
    for (const auto& [version, flags, body] : std::vector<std::tuple<uint8_t, uint8_t, std::vector<uint8_t>>>{
             {3, 0, frames}, {3, 0, negative}, {3, 0x40, extended}, {4, 0x40, extended}, {3, 0, cut}, {2, 0, cut},
             {4, 0, frames}, {9, 0, frames}}) {
        const std::vector<uint8_t> tag = Id3v2Tag(version, flags, body);
        const Imported r = Import(WithStream(tag));
        // The cast makes the version print as a number; a uint8_t would be written as a character.
        ASSERT_EQ(r.result, 0) << int(version);
        EXPECT_TRUE(r.items.empty()) << int(version);
        EXPECT_EQ(int64_t{r.summary.tracks.at(0).runs.front().dataOffset}, static_cast<int64_t>(tag.size()));
        EXPECT_EQ(r.summary.tracks.at(0).mediaDuration, kStreamDuration);
    }
}

// A tag larger than the read buffer is read piece by piece.
TEST_F(Tags, LargeTagInPieces) {
    // Small text frames stand before, between and after frames of 20000 and 200000 bytes. The
    // later texts are found only if the position stays right while the big frames are passed over.
    std::vector<uint8_t> body;
    Append(body, Id3v2Frame(3, "TIT2", TextData(0, Bytes("Big"))));
    Append(body, Id3v2Frame(3, "PRIV", std::vector<uint8_t>(20000, 'p')));
    Append(body, Id3v2Frame(3, "TPE1", TextData(0, Bytes("After the big frame"))));
    Append(body, Id3v2Frame(3, "APIC", std::vector<uint8_t>(200000, 'i')));
    Append(body, Id3v2Frame(3, "TALB", TextData(0, Bytes("After the picture"))));
    const Imported r = Import(WithStream(Id3v2Tag(3, 0, body)));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.items, (std::vector<TextItem>{U("nam", "Big"), U("ART", "After the big frame"),
                                              U("alb", "After the picture"), M("name", "Big", 1),
                                              M("arts", "After the big frame", 1), M("albm", "After the picture", 1)}));
}

}  // namespace
