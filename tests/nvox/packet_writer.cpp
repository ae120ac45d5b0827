/*
 * Turns a description of band levels and tones into the bytes of a packet. WritePacket sends the
 * header, an empty checksum, the level tracks and then five groups of tones through one BitWriter,
 * and pads and sums the result last. Fields carry no markers, so the order of the writes is the
 * format itself. Content that doesn't fit the stream's shape gives an empty packet and a message.
 * LevelCodes works out, apart from the bits, the 16 step codes a level track stands for.
 */
#include "packet_writer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace nvoxtest {
namespace {

// These index GoldenCodes(), so their order must match the code numbers in the data file.
enum { kCodeLevel, kCodeRun, kCodeAmplitude, kCodeStep, kCodeAmplitudeDiff, kCodePhaseDiff };

// Symbols the file doesn't list keep length 0, which PutValue takes as having no word. A code or
// symbol number outside the tables makes at() throw.
std::array<CodeTable, 6> LoadGoldenCodes() {
    std::array<CodeTable, 6> tables{};
    std::ifstream in(std::string(NVOX_TEST_DATA_DIR) + "/huffman_codes.txt");
    int code = 0, symbol = 0, length = 0;
    uint32_t bits = 0;
    while (in >> code >> symbol >> length >> bits) tables.at(code).at(symbol) = {bits, length};
    return tables;
}

// Maps 0, 1, -1, 2, -2 to 0, 1, 2, 3, 4, so small changes of either sign stay small.
uint32_t Zigzag(int32_t z) { return z > 0 ? uint32_t(2 * z - 1) : uint32_t(-2 * z); }

bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

bool WriteTones(const StreamShape& shape, const PacketContent& content, BitWriter& w, std::string* error) {
    const int n = shape.frameSize;
    for (int g = 0; g < 5; g++) {
        std::vector<Tone> tones;
        for (const Tone& t : content.tones) {
            if (t.group == g) tones.push_back(t);
        }
        // Steps can only lead forward, so the tones must be in row and position order whatever
        // order the caller gave.
        std::stable_sort(tones.begin(), tones.end(), [](const Tone& a, const Tone& b) {
            return a.row != b.row ? a.row < b.row : a.position < b.position;
        });
        const int r = n >> (g + 1);   // row length
        const int rows = 1 << (g + 1);
        int pos = 1;
        int row = 0;
        for (const Tone& t : tones) {
            if (t.row < row || t.row >= rows) return Fail(error, "tone row out of order or range");
            if (t.position < 1 || t.position > r - 2) return Fail(error, "tone position out of range");
            const int wraps = t.row - row;
            // After the sort this catches two tones at the same place, since pos is already one
            // past the first.
            if (wraps == 0 && t.position < pos) return Fail(error, "tone positions must rise within a row");
            // Each wrap into the next row takes R - 2 off the position.
            const int64_t step = int64_t(t.position) - pos + int64_t(wraps) * (r - 2);
            // With r = 16, going from pos 5 in row 0 to position 3 in row 1 takes a step of 3 - 5
            // + 14 = 12.
            w.PutClassValue(kCodeStep, static_cast<uint32_t>(step));
            if (shape.channels >= 2) w.Put(static_cast<uint32_t>(t.mode), 2);
            w.PutValue(kCodeAmplitude, static_cast<uint32_t>(t.amplitude));
            w.Put(static_cast<uint32_t>(t.phase), 3);
            // Modes 0 and 1 sound on one channel only, so they have no differences to store.
            if (shape.channels >= 2 && t.mode > 1) {
                w.PutValue(kCodeAmplitudeDiff, static_cast<uint32_t>(t.amplitudeDiff));
                w.PutValue(kCodePhaseDiff, static_cast<uint32_t>(t.phaseDiff));
            }
            pos = t.position + 1;
            row = t.row;
        }
        // The end of the group: a step that carries past the last row.
        const int64_t end = int64_t(r - 1) - pos + int64_t(rows - row - 1) * (r - 2);
        // Written for an empty group too. With r = 16 and 2 rows that step is 14 + 14 = 28, which
        // lands on position 15 of the last row, one past the highest a tone may have.
        w.PutClassValue(kCodeStep, static_cast<uint32_t>(end));
    }
    return true;
}

}  // namespace

const std::array<CodeTable, 6>& GoldenCodes() {
    static const std::array<CodeTable, 6> tables = LoadGoldenCodes();
    return tables;
}

// Fills each byte from its lowest bit up. Bits of the value above the given width are ignored, and
// a width of 0 writes nothing, as for the offsets of classes 0 to 3.
void BitWriter::Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; i++) {
        if (bitCount_ % 8 == 0) bytes_.push_back(0);
        if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(1u << (bitCount_ % 8));
        bitCount_++;
    }
}

void BitWriter::PutEscape(int code, uint32_t value, int width) {
    const CodeWord& escape = GoldenCodes()[code][0];
    Put(escape.bits, escape.length);
    Put(static_cast<uint32_t>(width - 1), 3);
    Put(value, width);
}

void BitWriter::PutValue(int code, uint32_t value) {
    if (value < 255) {
        // Symbol 0 is the escape, so value v has symbol v + 1.
        const CodeWord& word = GoldenCodes()[code][value + 1];
        if (word.length > 0) {
            Put(word.bits, word.length);
            return;
        }
    }
    int width = 1;
    while (width < 8 && (value >> width) != 0) width++;
    PutEscape(code, value, width);
}

// Adds up the sizes of the classes below v: four of size 1, four of size 2, four of size 4 and so
// on, which makes class 8 start at 12.
uint32_t ValueClassBase(int v) {
    uint32_t base = 0;
    for (int i = 1; i <= v; i++) base += 1u << ((i - 1) >> 2);
    return base;
}

void BitWriter::PutClassValue(int code, uint32_t value) {
    // Finds the last class that starts at or below the value. For 75, class 16 starts at 60 and
    // class 17 at 76, so class 16 is written with offset 15 in 4 bits.
    int v = 0;
    while (v < 64 && ValueClassBase(v + 1) <= value) v++;
    PutValue(code, static_cast<uint32_t>(v));
    Put(value - ValueClassBase(v), v >> 2);
}

std::array<uint8_t, 16> LevelCodes(const BandTrack& track) {
    std::array<uint8_t, 16> codes{};
    // A code is the level less one, kept as a byte, so level 0 becomes 255.
    codes[0] = static_cast<uint8_t>(track.start - 1);
    int t = 0;
    int32_t v = track.start;
    size_t next = 0;
    while (t < 15) {
        // Once the listed runs are used up, a flat run reaches step 15 exactly. WritePacket fills
        // in the same run, and the two must stay alike for these codes to match the packet.
        const LevelRun run = next < track.runs.size() ? track.runs[next++] : LevelRun{static_cast<uint32_t>(14 - t), 0};
        const int32_t target = v + run.delta;
        for (int u = t + 1; u <= std::min<int64_t>(int64_t(t) + run.run + 1, 15); u++) {
            // From level 10, a run of 2 with delta -6 moves -2, -4, -6 over three steps, giving
            // codes 7, 5, 3. The division drops fractions toward zero.
            const int64_t ramp = (int64_t(target - v) * (u - t)) / (int64_t(run.run) + 1);
            codes[u] = static_cast<uint8_t>(v + ramp - 1);
        }
        // The cap keeps a huge run from overflowing the int; 100 is still well past step 15, so
        // the loop ends.
        t += static_cast<int>(std::min<uint32_t>(run.run, 100)) + 1;
        v = target;
    }
    return codes;
}

PacketContent ConstantLevels(const StreamShape& shape, int32_t level) {
    PacketContent c;
    c.levels.assign(shape.channels, std::vector<BandTrack>(shape.Bands(), BandTrack{level, {}}));
    return c;
}

PacketContent SilentContent(const StreamShape& shape, int32_t level) { return ConstantLevels(shape, level); }

uint16_t PacketChecksum(const std::vector<uint8_t>& packet, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count && i < packet.size(); i++) {
        // Bytes 4 and 5 hold the checksum itself, so storing it later doesn't change the sum.
        if (i != 4 && i != 5) sum += packet[i];
    }
    return static_cast<uint16_t>(sum);
}

std::vector<uint8_t> WritePacket(const StreamShape& shape, const PacketContent& content, std::string* error) {
    BitWriter w;
    for (uint8_t b : content.header) w.Put(b, 8);
    w.Put(0, 16);   // the checksum, filled in below
    if (static_cast<int>(content.levels.size()) != shape.channels) {
        Fail(error, "levels for every channel are needed");
        return {};
    }
    for (const std::vector<BandTrack>& bands : content.levels) {
        if (static_cast<int>(bands.size()) != shape.Bands()) {
            Fail(error, "levels for every band are needed");
            return {};
        }
        for (const BandTrack& track : bands) {
            w.PutValue(kCodeLevel, Zigzag(track.start));
            int t = 0;
            size_t next = 0;
            // A run of n covers n + 1 steps, so the track ends once 15 steps after the first are
            // covered, and at least one run is always written.
            while (t < 15) {
                const LevelRun run =
                    next < track.runs.size() ? track.runs[next++] : LevelRun{static_cast<uint32_t>(14 - t), 0};
                w.PutClassValue(kCodeRun, run.run);
                w.PutValue(kCodeLevel, Zigzag(run.delta));
                t += static_cast<int>(std::min<uint32_t>(run.run, 100)) + 1;
            }
        }
    }
    if (!WriteTones(shape, content, w, error)) return {};
    std::vector<uint8_t> packet = w.Bytes();
    if (packet.size() > static_cast<size_t>(shape.packetSize)) {
        Fail(error, "content needs " + std::to_string(packet.size()) + " bytes, the packet holds " +
                        std::to_string(shape.packetSize));
        return {};
    }
    packet.resize(shape.packetSize, 0);
    const uint16_t sum = PacketChecksum(packet, packet.size());
    // Stored low byte first, in the 16 bits left zero after the header.
    packet[4] = static_cast<uint8_t>(sum);
    packet[5] = static_cast<uint8_t>(sum >> 8);
    return packet;
}

}  // namespace nvoxtest
