// Packets that are not what the writer makes: garbage with and without a
// right checksum, truncated packets, packets of every length. The decoder
// reads nothing outside a packet (each packet here lives in a block of
// exactly its size, which the sanitizer build watches), stops, and gives
// sound only where a good packet was.
#include <gtest/gtest.h>

#include <random>

#include "decode_runner.h"
#include "reference_model.h"
#include "sample_content.h"

namespace nvoxtest {
namespace {

const StreamShape kShapes[] = {ShapeFor(2, 44100, 24000), ShapeFor(1, 22050, 16000), ShapeFor(1, 8000, 2000),
                               ShapeFor(2, 48000, 128000), ShapeFor(2, 11025, 9000)};

Packet WithChecksum(Packet p, size_t count) {
    if (p.size() < 6) return p;
    const uint16_t sum = PacketChecksum(p, count);
    p[4] = static_cast<uint8_t>(sum);
    p[5] = static_cast<uint8_t>(sum >> 8);
    return p;
}

Packet Garbage(std::mt19937& random, size_t size, int fill) {
    Packet p(size);
    for (uint8_t& b : p) b = fill >= 0 ? static_cast<uint8_t>(fill) : static_cast<uint8_t>(random());
    return p;
}

TEST(NvoxRobustness, GarbageWithGoodChecksumsDecodesAndStops) {
    std::mt19937 random(5);
    for (const StreamShape& shape : kShapes) {
        std::vector<Packet> packets;
        // Random bytes, all ones (escapes everywhere), all zeros, and bytes
        // that favour long codes.
        for (int i = 0; i < 12; i++) packets.push_back(WithChecksum(Garbage(random, shape.packetSize, -1), shape.packetSize));
        packets.push_back(WithChecksum(Garbage(random, shape.packetSize, 0xFF), shape.packetSize));
        packets.push_back(WithChecksum(Garbage(random, shape.packetSize, 0x00), shape.packetSize));
        packets.push_back(WithChecksum(Garbage(random, shape.packetSize, 0xAA), shape.packetSize));
        const std::vector<int16_t> out = DecodeWithCore(shape, packets);
        EXPECT_EQ(out.size(), packets.size() * 32 * shape.subframeSize * shape.channels);
    }
}

TEST(NvoxRobustness, BytesAfterThePacketAreNeverRead) {
    std::mt19937 random(6);
    const StreamShape& shape = kShapes[0];
    // Garbage whose side information runs past the packet's end.
    Packet packet = WithChecksum(Garbage(random, shape.packetSize, 0xFF), shape.packetSize);
    std::vector<Packet> inA{packet}, inB{packet};
    inA[0].resize(shape.packetSize + 200, 0x00);
    inB[0].resize(shape.packetSize + 200, 0xFF);
    // The decoder is told the packet's own length, not the block's.
    auto decode = [&](const Packet& block) {
        MusicDecoderState* core = nullptr;
        MusicDecoderCreate(&core);
        MusicStreamParams params = shape.Params();
        MusicDecoderConfigure(core, &params);
        MusicNoiseSetSeed(0);
        std::vector<int16_t> out(32 * 2 * shape.subframeSize);
        const MusicPacketCursor p{static_cast<uint32_t>(shape.packetSize), block.data()};
        for (int k = 0; k < 32; k++) {
            MusicOutputCursor o{static_cast<uint32_t>(4 * shape.subframeSize), out.data() + k * 2 * shape.subframeSize};
            MusicDecoderDecodeSubframe(core, &p, &o);
        }
        MusicDecoderDestroy(&core);
        return out;
    };
    EXPECT_EQ(decode(inA[0]), decode(inB[0]));
}

TEST(NvoxRobustness, PacketsOfEveryShortLengthAreBad) {
    const StreamShape& shape = kShapes[1];
    const PacketContent content = VariedContent(shape, 61);
    const Packet good = WritePacket(shape, content);
    const std::vector<ModelPacket> model{{ModelPacket::Good, content}, {ModelPacket::Replaced, content},
                                         {ModelPacket::Lost, {}}};
    const std::vector<int16_t> expected = ModelDecode(shape, model, 1);
    for (size_t length = 0; length < good.size(); length += 37) {
        const Packet cut(good.begin(), good.begin() + length);
        // Even with a checksum that fits the bytes it has, a short packet is bad.
        const Packet summed = WithChecksum(cut, cut.size());
        EXPECT_LE(MaxDifference(DecodeWithCore(shape, {good, summed, summed}, 1), expected), 1) << length;
    }
}

TEST(NvoxRobustness, RandomDamageToWrittenPacketsIsCaughtByTheChecksum) {
    std::mt19937 random(7);
    const StreamShape& shape = kShapes[0];
    for (int trial = 0; trial < 10; trial++) {
        const PacketContent a = VariedContent(shape, 70 + trial);
        const PacketContent b = VariedContent(shape, 90 + trial);
        Packet damaged = WritePacket(shape, b);
        size_t at = random() % damaged.size();
        if (at == 4 || at == 5) at = 6;
        damaged[at] ^= static_cast<uint8_t>(1 + random() % 255);
        const std::vector<ModelPacket> model{{ModelPacket::Good, a}, {ModelPacket::Replaced, a}};
        EXPECT_LE(MaxDifference(DecodeWithCore(shape, {WritePacket(shape, a), damaged}, 3), ModelDecode(shape, model, 3)),
                  1)
            << trial;
    }
}

TEST(NvoxRobustness, GarbageThroughThePullDriver) {
    std::mt19937 random(8);
    for (const StreamShape& shape : kShapes) {
        std::vector<Packet> packets;
        for (int i = 0; i < 6; i++) {
            Packet p = Garbage(random, shape.packetSize, -1);
            packets.push_back(i % 2 == 0 ? WithChecksum(p, p.size()) : p);
        }
        // And a stream that ends inside a packet.
        packets.push_back(Packet(shape.packetSize / 3, 0x5A));
        const host::SoundPullResult r = DecodeWithPullDriver(shape, packets, 2);
        EXPECT_EQ(r.result, 0) << r.failedStep;
        EXPECT_FALSE(r.stalled);
        EXPECT_EQ(r.leftoverBytes, shape.packetSize / 3);
        EXPECT_EQ(r.samples.size(), 6u * shape.frameSize * shape.channels);
    }
}

}  // namespace
}  // namespace nvoxtest
