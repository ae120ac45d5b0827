// vmk import and vmk convert over the built component library: the text a
// tagged file is described with, every MPEG audio fixture converted through
// the import driver within 1 of its independent 16-bit decode, and the
// commands' errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/import/import_test_support.h"
#include "tests/support/test_files.h"

using namespace importtest;

namespace {

class VmkImport : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes into a folder that
    // was not made.
    void SetUp() override { ASSERT_TRUE(scratch_.Made()); }

    // Both output files are replaced by each run, so their text belongs to the latest command
    // only. Anything but a normal exit is returned as -1, which no case expects.
    int Run(const std::string& arguments) {
        const std::string command = std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL + "' " +
                                    arguments + " >" + Path("stdout.txt") + " 2>" + Path("stderr.txt");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }
    std::string Text(const std::string& name) const {
        const auto bytes = ReadFile(Path(name));
        return std::string(bytes.begin(), bytes.end());
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own folder
    // object.
    testsupport::ScratchFolder scratch_{"import_vmk"};
};

// Joins byte pairs, low byte first, from offset `from` on; 0xFF 0xFF becomes -1. A last odd byte
// is dropped, and an offset past the end gives an empty result.
std::vector<int16_t> AsInt16(const std::vector<uint8_t>& b, size_t from = 0) {
    std::vector<int16_t> out;
    for (size_t i = from; i + 1 < b.size(); i += 2) out.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
    return out;
}

TEST_F(VmkImport, DescribesTheMovie) {
    ASSERT_EQ(Run("import '" + DataPath("id3v23.mp3") + "'"), 0) << Text("stderr.txt");
    const std::string out = Text("stdout.txt");
    // 25344 samples at 24000 are 1.056 s, or 633.6 units of 1/600 s; rounded to 634 these read as
    // 1.057 s. The rate is 16.16 fixed point: 0x5DC0 is 24000. The literal before ART is split
    // because a hex escape would otherwise take the A as another digit.
    for (const char* line : {
             "movie: time scale 600, duration 634 (1.057 s), 1 track\n",
             "track 1: sound 'soun', enabled, volume 256, time scale 24000, duration 25344 (1.056 s), 25344 samples\n",
             "  sound description: format 0x6D730055, 2 channels, 16 bits, rate 0x5DC00000, compression -1, "
             "1152 samples per packet, 192 bytes per packet\n",
             "user data '\xC2\xA9" "ART': \"Artist Three\"\n",
             "user data '\xC2\xA9trk': \"3/12\"\n",
             "metadata 'name' (UTF-16): \"Caf\xC3\xA9 Title v2.3\"\n",
             "metadata 'cmmt' (UTF-16): \"a comment in UTF-16\" language eng\n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
    }
}

TEST_F(VmkImport, ConvertsEveryFixtureWithinOneOfItsReference) {
    struct Fixture {
        const char* stream;
        const char* reference;
        size_t referenceBytes;   // of the reference decoder's whole output
        size_t leadingBytes;     // our output before the reference's first sample
    };
    // The tagged stream's Info frame is decoded as a frame of silence, which
    // the reference decoder leaves out.
    const Fixture fixtures[] = {
        {"sweep-44k-stereo-cbr128.mp3", "sweep-44k-stereo-cbr128.head.s16", 534528, 0},
        {"noise-48k-joint-vbr.mp3", "noise-48k-joint-vbr.head.s16", 391680, 0},
        {"tone-22k-mono-mpeg2.mp3", "tone-22k-mono-mpeg2.s16", 91008, 0},
        {"tone-8k-mono-mpeg25.mp3", "tone-8k-mono-mpeg25.s16", 34560, 0},
        {"tagged-xing-44k.mp3", "tagged-xing-44k.s16", 133632, 1152 * 2 * 2},
    };
    for (const Fixture& f : fixtures) {
        const std::string out = Path("out.wav");
        ASSERT_EQ(Run("convert --quiet '" + MpegDataPath(f.stream) + "' -o '" + out + "'"), 0)
            << f.stream << Text("stderr.txt");
        const auto bytes = ReadFile(out);
        // Checked against the whole output's size, as some reference files hold only its
        // beginning. For the tagged stream this is 44 + 4608 + 133632 = 138284 bytes.
        ASSERT_EQ(bytes.size(), 44 + f.leadingBytes + f.referenceBytes) << f.stream;
        const auto reference = AsInt16(ReadFile(MpegDataPath(f.reference)));
        const auto ours = AsInt16(bytes, 44 + f.leadingBytes);
        // Guards the loop below, which indexes our samples by the reference's length.
        ASSERT_GE(ours.size(), reference.size());
        int worst = 0;
        // The samples are widened to int before the subtraction, so even the largest difference,
        // 65535, does not overflow.
        for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
        EXPECT_LE(worst, 1) << f.stream;
        for (size_t i = 44; i < 44 + f.leadingBytes; ++i) ASSERT_EQ(bytes[i], 0) << f.stream;
    }
}

TEST_F(VmkImport, ClearErrors) {
    {
        // The inner block ends the stream's life, so the file is flushed and closed before the
        // tool opens it.
        std::ofstream junk(Path("junk.bin"), std::ios::binary);
        // The mask keeps the top bit clear: no byte can be 0xFF, so no MPEG frame header can turn
        // up by chance.
        for (int i = 0; i < 5000; ++i) junk.put(static_cast<char>((i * 7919) & 0x7F));
    }
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) wrongly about
    // a literal put in front of a temporary string.
    std::string in = "'";
    in += MpegDataPath("tone-8k-mono-mpeg25.mp3");
    in += "'";
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 2 stands for a wrong command line and status 1 for a file that cannot be opened or
    // imported. For the missing file only its name is looked for in the message.
    const Case cases[] = {
        {"import", 2, "no input file"},
        {"import " + in + " " + in, 2, "give one input file"},
        {"import '" + Path("junk.bin") + "'", 1, "no importer takes this file"},
        {"import '" + Path("missing.mp3") + "'", 1, "missing.mp3"},
        {"convert " + in, 2, "-o OUT.wav is missing"},
        {"convert " + in + " -o x.raw", 2, "must end in .wav"},
        {"convert --loud " + in + " -o x.wav", 2, "unknown option"},
        {"convert '" + Path("junk.bin") + "' -o " + Path("x.wav"), 1, "no importer takes this file"},
    };
    for (const Case& c : cases) {
        // The run has to come first, as it writes the stderr.txt that the next check reads.
        EXPECT_EQ(Run(c.arguments), c.status) << c.arguments;
        EXPECT_NE(Text("stderr.txt").find(c.message), std::string::npos) << c.arguments << ": " << Text("stderr.txt");
    }
}

}  // namespace
