// vmk decode-audio over the built component library: every MPEG audio
// fixture within 1 of its independent 16-bit decode, both command forms,
// and the command's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/sound/sound_test_support.h"
#include "tests/support/test_files.h"

namespace {

using namespace soundtest;

// Runs the real tool as a child process through the shell. Each test object has its own scratch
// folder member, which holds the outputs, the made-up inputs and the captured error text.
class VmkDecodeAudio : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Made()); }

    // The arguments reach the shell as they are, so callers quote their own paths. The redirection
    // truncates stderr.txt on every run, so Errors describes the latest run alone. A child that
    // did not exit normally gives -1, which no expected status equals.
    int Run(const std::string& arguments) {
        const std::string command = std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL +
                                    "' decode-audio " + arguments + " 2>" + Path("stderr.txt");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    // Needs an earlier Run in the same test, because that is what creates stderr.txt; otherwise
    // the check in ReadFile fails.
    std::string Errors() const {
        const auto bytes = ReadFile(Path("stderr.txt"));
        return std::string(bytes.begin(), bytes.end());
    }

    testsupport::ScratchFolder scratch_{"sound_vmk"};
};

// The two byte counts together must equal the size of the tool's raw output, while the reference
// file may hold just the beginning of that output.
struct Fixture {
    const char* stream;
    const char* reference;
    size_t referenceBytes;   // of the reference decoder's whole output
    size_t leadingBytes;     // our output before the reference's first sample
};

TEST_F(VmkDecodeAudio, EveryFixtureWithinOneOfItsReference) {
    // The longer streams' references are kept only in part; the whole
    // decode must still have the reference's length. The tagged stream's
    // Info frame is decoded as a frame of silence, which the reference
    // decoder leaves out.
    const Fixture fixtures[] = {
        {"sweep-44k-stereo-cbr128.mp3", "sweep-44k-stereo-cbr128.head.s16", 534528, 0},
        {"noise-48k-joint-vbr.mp3", "noise-48k-joint-vbr.head.s16", 391680, 0},
        {"tone-22k-mono-mpeg2.mp3", "tone-22k-mono-mpeg2.s16", 91008, 0},
        {"tone-8k-mono-mpeg25.mp3", "tone-8k-mono-mpeg25.s16", 34560, 0},
        {"tagged-xing-44k.mp3", "tagged-xing-44k.s16", 133632, 1152 * 2 * 2},
    };
    for (const Fixture& f : fixtures) {
        const std::string out = Path("out.raw");
        ASSERT_EQ(Run("--quiet '" + MpegDataPath(f.stream) + "' -o '" + out + "'"), 0) << f.stream << Errors();
        const auto bytes = ReadFile(out);
        // For the tagged stream the leading silence is 1152 frames of 2 channels of 2 bytes, 4608
        // bytes, so 4608 + 133632 = 138240 bytes are expected.
        ASSERT_EQ(bytes.size(), f.leadingBytes + f.referenceBytes) << f.stream;
        const auto reference = AsInt16(ReadFile(MpegDataPath(f.reference)));
        // Skips the leading bytes and takes as many samples as the reference file holds, because
        // MaxDifference compares runs of equal length. The size check above covers the rest of a
        // stream whose reference is partial.
        const auto ours = AsInt16(std::vector<uint8_t>(bytes.begin() + f.leadingBytes,
                                                       bytes.begin() + f.leadingBytes + reference.size() * 2));
        EXPECT_LE(MaxDifference(ours, reference), 1) << f.stream;
        // The skipped bytes must be pure silence, so the tolerance of 1 does not apply to them.
        for (size_t i = 0; i < f.leadingBytes; ++i) ASSERT_EQ(bytes[i], 0) << f.stream;
    }
}

TEST_F(VmkDecodeAudio, WritesAWaveFile) {
    const std::string out = Path("out.wav");
    ASSERT_EQ(Run("--quiet '" + MpegDataPath("tone-22k-mono-mpeg2.mp3") + "' -o '" + out + "'"), 0) << Errors();
    const auto bytes = ReadFile(out);
    const auto reference = ReadFile(MpegDataPath("tone-22k-mono-mpeg2.s16"));
    // The 44 bytes are a 12-byte RIFF header, a 24-byte format chunk and the 8-byte header of the
    // data chunk, with the samples following directly.
    ASSERT_EQ(bytes.size(), 44 + reference.size());
    auto le16 = [&](size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
    // Both halves become unsigned before the upper one is shifted, so a set top bit does not run
    // into the sign of an int.
    auto le32 = [&](size_t at) { return uint32_t(le16(at)) | (uint32_t(le16(at + 2)) << 16); };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le16(20), 1);        // PCM
    EXPECT_EQ(le16(22), 1);        // channels
    EXPECT_EQ(le32(24), 22050u);   // rate
    EXPECT_EQ(le16(34), 16);       // bits
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(le32(40), reference.size());
    EXPECT_LE(MaxDifference(AsInt16(std::vector<uint8_t>(bytes.begin() + 44, bytes.end())), AsInt16(reference)), 1);
}

TEST_F(VmkDecodeAudio, RawPacketsWithAWaveList) {
    // These fields describe the stream itself: 16000 bytes a second is 128 kbit/s, at 48000 Hz in
    // stereo. The endian field keeps its default of 0.
    const auto list = WaveList({85, 2, 48000, 16000, 0, 0, 1});
    {
        // The stream lives in its own block so that it is closed, and its bytes flushed, before
        // the tool opens the file.
        std::ofstream atoms(Path("atoms.bin"), std::ios::binary);
        atoms.write(reinterpret_cast<const char*>(list.data()), std::streamsize(list.size()));
    }
    const std::string out = Path("out.raw");
    ASSERT_EQ(Run("--quiet -c mp3 --wave '" + Path("atoms.bin") + "' -o '" + out + "' '" +
                  SoundDataPath("stereo-48k-cbr128.mp3") + "'"),
              0)
        << Errors();
    const auto reference = AsInt16(ReadFile(SoundDataPath("stereo-48k-cbr128.s16")));
    EXPECT_LE(MaxDifference(AsInt16(ReadFile(out)), reference), 1);
    // The same with the format written as a number.
    ASSERT_EQ(Run("--quiet -c 0x6D730055 --wave '" + Path("atoms.bin") + "' -o '" + out + "' '" +
                  SoundDataPath("stereo-48k-cbr128.mp3") + "'"),
              0)
        << Errors();
    EXPECT_LE(MaxDifference(AsInt16(ReadFile(out)), reference), 1);
}

// Exit status 2 is expected where the command line itself is at fault, and 1 where the arguments
// parse but a file or its contents cannot be used.
TEST_F(VmkDecodeAudio, ClearErrors) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    {
        std::ofstream bad(Path("bad.bin"), std::ios::binary);
        bad << "not a list";
        std::ofstream noise(Path("noise.mp3"), std::ios::binary);
        // The mask keeps each byte below 0x80; for i = 1, 7919 & 0x7F is 0x6F. An MPEG frame
        // header starts with the byte 0xFF, so no position in this file can pass for a frame.
        for (int i = 0; i < 5000; ++i) noise.put(static_cast<char>((i * 7919) & 0x7F));
    }
    const std::string in = "'" + MpegDataPath("tone-8k-mono-mpeg25.mp3") + "'";
    const Case cases[] = {
        {in, 2, "-o OUT is missing"},
        {in + " -o x.mp3", 2, "must end in .wav or .raw"},
        {"-o " + Path("x.wav"), 2, "no input file"},
        {"-c mp3 " + in + " -o " + Path("x.wav"), 2, "go together"},
        {"--frobnicate " + in + " -o " + Path("x.wav"), 2, "unknown option"},
        {"'" + Path("missing.mp3") + "' -o " + Path("x.wav"), 1, "missing.mp3"},
        {"'" + Path("noise.mp3") + "' -o " + Path("x.wav"), 1, "no MPEG audio Layer III frames"},
        {"-c mp3 --wave '" + Path("bad.bin") + "' " + in + " -o " + Path("x.wav"), 1, "no codec atom"},
        {"-c NVQQ --wave '" + Path("bad.bin") + "' " + in + " -o " + Path("x.wav"), 1, "no codec atom"},
        {in + " -o '" + Path("missing/x.wav") + "'", 1, "cannot create"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure. Run has to come
    // first in each round, as it writes the text that Errors reads.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.status) << c.arguments;
        EXPECT_NE(Errors().find(c.message), std::string::npos) << c.arguments << ": " << Errors();
    }
    // No failure leaves output behind, finished or not.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Folder())) left.push_back(entry.path().filename());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    // The whole list is compared, so a temporary file under another name, or a newly made folder
    // called missing, would show up too.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bad.bin", "noise.mp3", "stderr.txt"}));
}

TEST_F(VmkDecodeAudio, NamesAFormatWithoutADecompressor) {
    // The list is well formed and names 'abcd' in its atoms, matching the -c option, so the run
    // gets past the atom checks that stop bad.bin and fails at the search for a decompressor.
    std::vector<uint8_t> list = WaveList({85, 2, 48000, 16000, 0, 0, 1}, FourCharCode("abcd"));
    {
        std::ofstream atoms(Path("atoms.bin"), std::ios::binary);
        atoms.write(reinterpret_cast<const char*>(list.data()), std::streamsize(list.size()));
    }
    EXPECT_EQ(Run("-c abcd --wave '" + Path("atoms.bin") + "' -o " + Path("x.wav") + " '" +
                  SoundDataPath("stereo-48k-cbr128.mp3") + "'"),
              1);
    EXPECT_NE(Errors().find("no sound decompressor for format 'abcd'"), std::string::npos) << Errors();
}

// The sound is written as it is decoded, but a file of the output's name
// changes only when the decode succeeds.
TEST_F(VmkDecodeAudio, AFailedDecodeKeepsAnEarlierOutput) {
    std::vector<uint8_t> list = WaveList({85, 2, 48000, 16000, 0, 0, 1}, FourCharCode("abcd"));
    {
        std::ofstream atoms(Path("atoms.bin"), std::ios::binary);
        atoms.write(reinterpret_cast<const char*>(list.data()), std::streamsize(list.size()));
        // Puts a recognisable file where the output will go. It is closed at the end of the block,
        // so its text is on disk before the tool runs.
        std::ofstream earlier(Path("x.raw"), std::ios::binary);
        earlier << "earlier";
    }
    const std::string stream = "'" + SoundDataPath("stereo-48k-cbr128.mp3") + "'";
    EXPECT_EQ(Run("-c abcd --wave '" + Path("atoms.bin") + "' -o " + Path("x.raw") + " " + stream), 1);
    const auto kept = ReadFile(Path("x.raw"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
    // Counting the files catches a partly written output left under a temporary name, which the
    // check of x.raw alone would miss.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch_.Folder())) ++files;
    EXPECT_EQ(files, 3u);   // atoms.bin, x.raw, stderr.txt
    // A decode that succeeds replaces it.
    ASSERT_EQ(Run("--quiet " + stream + " -o " + Path("x.raw")), 0) << Errors();
    EXPECT_LE(MaxDifference(AsInt16(ReadFile(Path("x.raw"))), AsInt16(ReadFile(SoundDataPath("stereo-48k-cbr128.s16")))),
              1);
}

}  // namespace
