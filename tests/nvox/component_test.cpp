// The NVOX sound decompressor's requests, sent through the framework's
// component services, with the stand-in packet source as its upstream
// source.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/nvox/music_decoder.h"
#include "decode_runner.h"
#include "host/component_registry.h"
#include "host/memory_hooks.h"
#include "host/sound_hooks.h"
#include "host/sound_packet_source.h"
#include "packet_writer.h"
#include "platform/memory.h"
#include "platform/sound.h"
#include "sample_content.h"

// Drives the NVOX decompressor component from outside, as a sound framework would: through
// component requests, with a scripted packet source attached upstream. The fixture opens a fresh
// component for each test. Helpers build big-endian atom lists, load scripts of buffers into a
// source, and pull decoded PCM. Decoding tests attach a source, set the noise seed to 0, pull, and
// then compare the samples exactly with what DecodeWithCore makes of the same packets. Other tests
// cover negotiation, error results, ownership and failed allocations; the last one calls the
// dispatch function declared here directly, with null storage.
extern "C" ComponentResult NVOXDecoder_ComponentDispatch(ComponentParameters* params, void* storage);

namespace nvoxtest {
namespace {

// Serves both as the subtype under which the component is opened and as the format code in
// scripts, records and the frma atom.
constexpr OSType kNvox = FourCharCode("NVOX");
// The one output format the component agrees to, and only at 16 bits; the tests read such data as
// int16_t.
constexpr OSType kSowt = FourCharCode("sowt");

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    // The shift must be signed: it runs 24, 16, 8, 0 and ends the loop by reaching -8, which an
    // unsigned counter could not do. 0x0000022C (556) comes out as 00 00 02 2C.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Writes `size` as given and never checks it against the words that follow. The fault tests depend
// on this to build atoms whose stated size is wrong, so a caller building a good atom must pass 8
// for the header plus 4 for each word.
std::vector<uint8_t> Atom(uint32_t size, uint32_t type, const std::vector<uint32_t>& words = {}) {
    std::vector<uint8_t> out;
    PutBE32(out, size);
    PutBE32(out, type);
    for (uint32_t w : words) PutBE32(out, w);
    return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A bare header, size 8 and type 0, closes a list. The set request receives no length, so this
// atom is what marks the end.
const std::vector<uint8_t> kTerminator = Atom(8, 0);
const std::vector<uint8_t> kFormat = Atom(12, FourCharCode("frma"), {kNvox});

std::vector<uint8_t> ParamsAtom(const MusicStreamParams& p) {
    // 36 is the 8-byte header plus seven 4-byte words. The words must stay in this order, as
    // WaveInfoIsTheFiftySixByteAtomList compares the component's answer with them byte for byte.
    return Atom(36, FourCharCode("NVCA"),
                {p.version, p.channels, p.sampleRate, p.bitRate, p.blockSize, p.frameSize, p.packetSize});
}

// Gives each test its own open component, so stream parameters set in one test cannot reach the
// next. A test that closes nvox_ itself must reset it to None, or TearDown closes it a second
// time.
class NvoxComponent : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterNvoxForTests();
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("sdec"), kNvox, &nvox_), 0);
    }
    void TearDown() override {
        if (nvox_ != ComponentInstance::None) ComponentClose(nvox_);
        // Runs after the close, so memory hooks changed by one test do not carry over into the
        // next.
        host::ResetMemoryHooks();
    }

    // Argument types are deduced from the call, so callers spell them out, as in uint32_t(1) or
    // static_cast<void*>(nullptr), where a bare literal would deduce as int or nullptr_t.
    template <class... Args>
    ComponentResult Send(int16_t what, Args... args) {
        return ComponentSendRequest(nvox_, what, args...);
    }

    // Opens a packet source with the script and attaches it.
    ComponentInstance Attach(host::SoundSourceScript script) {
        ComponentInstance source = ComponentInstance::None;
        EXPECT_EQ(ComponentOpenDefaultOut(host::kSoundPacketSourceType, host::kSoundPacketSourceSubType, &source), 0);
        EXPECT_EQ(host::SoundPacketSourceLoad(source, std::move(script)), 0);
        EXPECT_EQ(Send(SoundRequestAttachSource, uint32_t(1), source), 0);
        // Once attached, the source is closed together with nvox_, as
        // CloseClosesTheSourceAndFreesEverything shows. Callers therefore use the returned
        // instance to query the source and close it only after attaching another in its place.
        return source;
    }

    static host::SoundSourceScript Script(int16_t channels, uint32_t rate, std::vector<host::SoundSourceBuffer> buffers,
                                          OSType format = kNvox) {
        host::SoundSourceScript s;
        s.format = format;
        s.channels = channels;
        // The record holds the rate as 16.16 fixed point, so 44100 becomes 44100 << 16. The shift
        // is done in uint32_t, which has room for whole rates up to 65535.
        s.sampleRate = rate << 16;
        s.buffers = std::move(buffers);
        return s;
    }

    static host::SoundSourceBuffer Buffer(const std::vector<uint8_t>& bytes, uint32_t samples) {
        host::SoundSourceBuffer b;
        b.bytes = bytes;
        b.sampleCount = samples;
        return b;
    }

    CompressionInfoRecord GetCompression(int32_t recordSize = 20) {
        CompressionInfoRecord info{};
        // Filling the record with 0xEE instead of zeros lets a test tell bytes the component wrote
        // from bytes it left alone. Only recordSize is set afterwards, since that is the caller's
        // input.
        std::memset(&info, 0xEE, sizeof info);
        info.recordSize = recordSize;
        EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), kSoundInfoCompression, &info), 0);
        return info;
    }

    // The component allocates the handle and the caller must free it, so the bytes are copied out
    // first. An empty vector means that no handle came back.
    std::vector<uint8_t> GetWave() {
        Handle h = nullptr;
        EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, &h), 0);
        if (h == nullptr) return {};
        std::vector<uint8_t> bytes(*h, *h + HandleGetSize(h));
        HandleFree(h);
        return bytes;
    }

    // Takes the list by value, so the padding stays local and the caller's vector can still be
    // compared with GetWave afterwards.
    ComponentResult SetWave(std::vector<uint8_t> atoms) {
        atoms.resize(atoms.size() + 64, 0);   // room past the list, as the framework's block has
        return Send(SoundRequestSetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, atoms.data());
    }

    // Returns null when the component delivers no record. A wrong result is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value; callers check the pointer
    // before using it.
    SoundBufferRecord* Pull(ComponentResult expected = 0) {
        SoundBufferRecord* record = nullptr;
        EXPECT_EQ(Send(SoundRequestPullBuffer, &record), expected);
        return record;
    }

    // The samples of `pulls` pulls of 1024 sample frames of `channels`
    // channels each (empty when a pull delivers otherwise).
    std::vector<int16_t> PullFull(int pulls, int16_t channels) {
        std::vector<int16_t> samples;
        for (int pull = 0; pull < pulls; pull++) {
            SoundBufferRecord* r = Pull();
            if (r == nullptr || r->channels != channels || r->sampleCount != 1024u) {
                ADD_FAILURE() << "pull " << pull << " delivered "
                              << (r == nullptr ? std::string("nothing")
                                               : std::to_string(r->sampleCount) + " frames of " +
                                                     std::to_string(r->channels) + " channels");
                // Returning nothing makes the caller's comparison fail as well, rather than
                // letting it compare a partly filled run of samples.
                return {};
            }
            const auto* pcm = reinterpret_cast<const int16_t*>(r->data);
            // sampleCount counts sample frames, so a pull holds 1024 * channels values. They are
            // copied right away, so nothing depends on what the next pull does with the record.
            samples.insert(samples.end(), pcm, pcm + 1024 * channels);
        }
        return samples;
    }

    ComponentInstance nvox_ = ComponentInstance::None;
};

TEST_F(NvoxComponent, AnswersVersionAndWhatItCanDo) {
    EXPECT_EQ(Send(ComponentRequestVersion), 0x00010031);
    // These selectors are answered by the component itself, so they must report 1 even before a
    // source is attached.
    for (int16_t own : {-1, -2, -3, -4, -5, 2, 4, 5, 259, 260, 262, 264}) {
        EXPECT_EQ(ComponentCanDo(nvox_, own), 1) << own;
    }
    // Everything else is the source's to answer; without one, nothing.
    const int16_t others[] = {-6, 0, 1, 3, 6, 256, 257, 258, 261, 263, 265, 0x300, -7};
    for (int16_t other : others) EXPECT_EQ(ComponentCanDo(nvox_, other), 0) << other;
    const ComponentInstance source = Attach(Script(2, 44100, {}));
    for (int16_t other : others) EXPECT_EQ(ComponentCanDo(nvox_, other), ComponentCanDo(source, other)) << other;
    // Pins one forwarded answer to 1. Without it the loop above would also pass if component and
    // source both answered 0 throughout.
    EXPECT_EQ(ComponentCanDo(nvox_, 257), 1);
}

TEST_F(NvoxComponent, RefusesItsUnimplementedSelectorsAndForwardsTheRest) {
    for (int16_t refused : {-6, 0, 256}) EXPECT_EQ(Send(refused), ErrUnimplementedSelector) << refused;
    // Without a source nothing can be forwarded.
    EXPECT_EQ(Send(int16_t(1)), ErrUnimplementedSelector);
    Attach(Script(2, 44100, {}));
    for (int16_t refused : {-6, 0, 256}) EXPECT_EQ(Send(refused), ErrUnimplementedSelector) << refused;
    // Logging starts after Attach, so the requests that attaching sends to the source are not
    // counted below.
    host::StartRequestLog();
    for (int16_t forwarded : {1, 3, 257, 258, 261, 263}) {
        EXPECT_EQ(Send(forwarded, uint32_t(7)), 0) << forwarded;
    }
    host::StopRequestLog();
    int delegated = 0;
    for (const host::LoggedRequest& r : host::TakeRequestLog()) {
        if (r.delegated) {
            delegated++;
            // The 7 sent as first parameter must reach the source unchanged. Six selectors are
            // sent, so six delegated entries are expected: one for each, with none dropped or
            // repeated.
            EXPECT_EQ(r.params[0], 7u);
        }
    }
    EXPECT_EQ(delegated, 6);
}

TEST_F(NvoxComponent, RegistersOnlyWithACapableSoundSystem) {
    struct Case {
        OSErr attributeResult;
        int32_t attribute;
        uint32_t version;
        bool registers;
    };
    // Each refused case spoils one condition. Version 0x03000000 passes and 0x02FF0000 fails,
    // which places the lower limit between them; attribute values 8 and 0xFF pass while 7, which
    // lacks that bit, fails; and an error from the attribute query refuses even when the other two
    // values are good.
    const Case cases[] = {
        {0, 8, 0x04000000, true},   {0, 0xFF, 0x03000000, true}, {0, 8, 0x02FF0000, false},
        {0, 7, 0x04000000, false},  {-5551, 8, 0x04000000, false},
    };
    for (const Case& c : cases) {
        host::SoundSystemAnswersScope scope({c.attributeResult, c.attribute, c.version});
        EXPECT_EQ(Send(ComponentRequestRegister) == 0, c.registers) << c.attribute << " " << c.version;
    }
}

TEST_F(NvoxComponent, CompressionInfoOfTheDefaults) {
    // The answer is a 20-byte record whether the caller announces 20 or 40 bytes.
    for (int32_t size : {20, 40}) {
        const CompressionInfoRecord info = GetCompression(size);
        EXPECT_EQ(info.recordSize, 20);
        EXPECT_EQ(info.format, kNvox);
        EXPECT_EQ(info.compressionKind, CompressionKindFixed);
        EXPECT_EQ(info.samplesPerPacket, 8192);
        // One packet of 556 bytes covers both channels, so bytesPerPacket is the share of one
        // channel, 556 / 2 = 278, while bytesPerFrame is the whole 556.
        EXPECT_EQ(info.bytesPerPacket, 278);
        EXPECT_EQ(info.bytesPerFrame, 556);
        EXPECT_EQ(info.bytesPerSample, 2);
        // Still the fill from GetCompression: the component leaves these two bytes untouched.
        EXPECT_EQ(info.notWritten[0], 0xEE);
        EXPECT_EQ(info.notWritten[1], 0xEE);
    }
    EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), kSoundInfoCompression, static_cast<void*>(nullptr)),
              ErrBadParameter);
}

TEST_F(NvoxComponent, CompressionInfoSetKeepsItsRecordButSizesFollowTheStream) {
    // Format, kind and bytesPerSample come back as set here. The packet sizes do not: they are
    // still read from the stream parameters, so 8192 and 556 of the default stream are reported.
    CompressionInfoRecord set{99, FourCharCode("abcd"), CompressionKindVariable, 1, 2, 3, 4, {0, 0}};
    ASSERT_EQ(Send(SoundRequestSetInfo, uint32_t(1), kSoundInfoCompression, &set), 0);
    const CompressionInfoRecord info = GetCompression();
    EXPECT_EQ(info.format, FourCharCode("abcd"));
    EXPECT_EQ(info.compressionKind, CompressionKindVariable);
    EXPECT_EQ(info.bytesPerSample, 4);
    EXPECT_EQ(info.samplesPerPacket, 8192);
    EXPECT_EQ(info.bytesPerFrame, 556);
}

TEST_F(NvoxComponent, WaveInfoIsTheFiftySixByteAtomList) {
    // 12 bytes of format atom, 36 of parameters and 8 of terminator make the 56.
    const std::vector<uint8_t> expected =
        Join({kFormat, ParamsAtom({1, 2, 44100, 24000, 8192, 256, 556}), kTerminator});
    ASSERT_EQ(expected.size(), 56u);
    EXPECT_EQ(GetWave(), expected);
    EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, static_cast<void*>(nullptr)),
              ErrBadParameter);
}

TEST_F(NvoxComponent, WaveInfoSetReplacesTheStreamParameters) {
    // With one channel the per-channel share and the whole packet are the same, so bytesPerPacket
    // and bytesPerFrame both become 370 below.
    const MusicStreamParams mono{1, 1, 22050, 16000, 4096, 128, 370};
    // Atoms it does not know are skipped.
    ASSERT_EQ(SetWave(Join({kFormat, Atom(10, FourCharCode("enda"), {}), {0, 0}, Atom(16, FourCharCode("xtra"), {1, 2}),
                            ParamsAtom(mono), kTerminator})),
              0);
    EXPECT_EQ(GetWave(), Join({kFormat, ParamsAtom(mono), kTerminator}));
    const CompressionInfoRecord info = GetCompression();
    EXPECT_EQ(info.samplesPerPacket, 4096);
    EXPECT_EQ(info.bytesPerPacket, 370);
    EXPECT_EQ(info.bytesPerFrame, 370);
}

TEST_F(NvoxComponent, WaveInfoFaults) {
    const std::vector<uint8_t> defaults = GetWave();
    const MusicStreamParams other{1, 1, 22050, 16000, 4096, 128, 370};
    struct Case {
        const char* what;
        std::vector<uint8_t> atoms;
        ComponentResult expected;
    };
    // The stream cases fail on what follows from the rates. A bit rate of 10 gives 10 * 8192 /
    // 44100 / 8, less than one byte per packet; 3000000 at rate 8000 gives 3000000 * 2048 / 8000 /
    // 8 = 96000 bytes. The size cases state less than an atom's header or its fixed content needs.
    const Case cases[] = {
        {"another format", Join({Atom(12, FourCharCode("frma"), {FourCharCode("mp3 ")}), ParamsAtom(other), kTerminator}),
         ErrFormatMismatch},
        {"an atom of size 4", Join({Atom(4, FourCharCode("frma")), kTerminator}), ErrBadAtomSize},
        {"a parameter atom without its seven words",
         Join({kFormat, Atom(12, FourCharCode("NVCA"), {2}), kTerminator}), ErrBadAtomSize},
        {"a format atom without a format", Join({Atom(8, FourCharCode("frma")), kTerminator}), ErrBadAtomSize},
        {"three channels", Join({kFormat, ParamsAtom({1, 3, 44100, 24000, 8192, 256, 556}), kTerminator}),
         ErrBadParameter},
        {"rate 0", Join({kFormat, ParamsAtom({1, 2, 0, 24000, 8192, 256, 556}), kTerminator}), ErrBadParameter},
        {"a packet too small for its header", Join({kFormat, ParamsAtom({1, 1, 44100, 10, 8192, 256, 0}), kTerminator}),
         ErrBadParameter},
        {"a packet too large for the geometry fields",
         Join({kFormat, ParamsAtom({1, 2, 8000, 3000000, 2048, 64, 96000}), kTerminator}), ErrBadParameter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetWave(c.atoms), c.expected) << c.what;
        // A refused list must leave the earlier parameters in place. In the first case the format
        // atom comes before valid parameters, so the mismatch has to stop the walk before they are
        // taken.
        EXPECT_EQ(GetWave(), defaults) << c.what;
    }
    EXPECT_EQ(Send(SoundRequestSetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, static_cast<void*>(nullptr)),
              ErrBadParameter);
    // Parameters met before a fault stay set.
    EXPECT_EQ(SetWave(Join({kFormat, ParamsAtom(other), Atom(3, 1), kTerminator})), ErrBadAtomSize);
    // Setting is not all or nothing: the size 3 atom fails the request, yet the parameters ahead
    // of it have already replaced the defaults.
    EXPECT_EQ(GetWave(), Join({kFormat, ParamsAtom(other), kTerminator}));
}

TEST_F(NvoxComponent, OtherInfoSelectorsGoToTheSource) {
    uint32_t word = 0;
    EXPECT_NE(Send(SoundRequestGetInfo, uint32_t(1), FourCharCode("abcd"), &word), 0);
    host::SoundSourceScript script = Script(2, 44100, {});
    script.info[FourCharCode("abcd")] = 0x12345678;
    const ComponentInstance source = Attach(script);
    EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), FourCharCode("abcd"), &word), 0);
    EXPECT_EQ(word, 0x12345678u);
    uint32_t set = 0xCAFE;
    EXPECT_EQ(Send(SoundRequestSetInfo, uint32_t(1), FourCharCode("wxyz"), &set), 0);
    // Asks the source directly, not through nvox_, to prove that the value was stored there.
    EXPECT_EQ(SoundSourceGetInfo(source, 1, FourCharCode("wxyz"), &word), 0);
    EXPECT_EQ(word, 0xCAFEu);
    EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), FourCharCode("none"), &word), ErrUnknownInfoSelector);
}

TEST_F(NvoxComponent, OutputFormatIsSixteenBitNativeOnly) {
    SoundBufferRecord wanted{};
    wanted.format = kSowt;
    wanted.sampleSize = 16;
    SoundBufferRecord* actual = nullptr;
    EXPECT_EQ(Send(SoundRequestSetOutputFormat, &wanted, &actual), 0);
    // An accepted format leaves the out pointer alone; only a refusal fills it, with the format
    // the component would take instead.
    EXPECT_EQ(actual, nullptr);
    for (const auto& [format, size] : {std::pair{kSowt, int16_t(8)}, std::pair{FourCharCode("twos"), int16_t(16)}}) {
        wanted.format = format;
        wanted.sampleSize = size;
        // Cleared on each round so that a pointer left from the round before cannot satisfy the
        // check.
        actual = nullptr;
        EXPECT_EQ(Send(SoundRequestSetOutputFormat, &wanted, &actual), ErrBadParameter);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(actual->format, kSowt);
        EXPECT_EQ(actual->sampleSize, 16);
    }
    EXPECT_EQ(Send(SoundRequestSetOutputFormat, static_cast<SoundBufferRecord*>(nullptr), &actual), ErrBadParameter);
}

// Attaching makes the component set an output format on the source: NVOX at 16 bits, with channels
// and flags left 0.
TEST_F(NvoxComponent, AttachingAsksTheSourceForCompressedPackets) {
    const ComponentInstance source = Attach(Script(2, 44100, {}));
    host::SoundPacketSourceStatus status;
    ASSERT_TRUE(host::SoundPacketSourceGetStatus(source, &status));
    EXPECT_EQ(status.requestedFormat.format, kNvox);
    EXPECT_EQ(status.requestedFormat.sampleSize, 16);
    EXPECT_EQ(status.requestedFormat.channels, 0);
    EXPECT_EQ(status.requestedFormat.flags, 0u);
}

TEST_F(NvoxComponent, APullOfTheDefaultStreamDecodesFourSubframes) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    std::vector<Packet> packets;
    for (uint32_t i = 0; i < 2; i++) packets.push_back(WritePacket(shape, VariedContent(shape, i)));
    Attach(Script(2, 44100, {Buffer(Concatenate(packets), 2 * 8192)}));
    ASSERT_EQ(Send(SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0)), 0);
    // Seeding takes no decoder argument, so the noise state is not tied to this instance. Set the
    // seed right before the pulls and decode the reference only after them, or the two runs may
    // draw different noise.
    MusicNoiseSetSeed(0);
    std::vector<int16_t> samples;
    // A packet holds 8192 / 256 = 32 subframes and a pull delivers four, so eight pulls use up one
    // packet and sixteen use up both.
    for (int pull = 0; pull < 16; pull++) {
        SoundBufferRecord* r = Pull();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->format, kSowt);
        EXPECT_EQ(r->sampleSize, 16);
        EXPECT_EQ(r->channels, 2);
        EXPECT_EQ(r->sampleRate, 44100u << 16);
        ASSERT_EQ(r->sampleCount, 1024u);   // 4096 bytes
        const auto* pcm = reinterpret_cast<const int16_t*>(r->data);
        samples.insert(samples.end(), pcm, pcm + 2048);
    }
    EXPECT_EQ(samples, DecodeWithCore(shape, packets, 0));
    // The buffer is used up: the next pull takes the source's end record.
    SoundBufferRecord* end = Pull();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->sampleCount, 0u);
}

TEST_F(NvoxComponent, BuffersAlreadyDecodedOrWithoutDataAreHandedThrough) {
    host::SoundSourceBuffer none;
    none.noData = true;
    none.sampleCount = 8192;
    // The source delivers sowt here, not NVOX, so the component must pass its records on
    // undecoded; the first byte of each buffer shows which one arrived.
    const ComponentInstance source =
        Attach(Script(2, 44100, {Buffer({1, 2, 3, 4}, 1), Buffer({5, 6, 7, 8}, 1)}, kSowt));
    SoundBufferRecord* first = Pull();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->format, kSowt);
    EXPECT_EQ(first->data[0], 1);
    // The next pull asks the source again instead of handing out the same buffer.
    SoundBufferRecord* second = Pull();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->data[0], 5);
    host::SoundPacketSourceStatus status;
    host::SoundPacketSourceGetStatus(source, &status);
    EXPECT_EQ(status.served, 2u);

    ComponentInstance other = ComponentInstance::None;
    ASSERT_EQ(ComponentOpenDefaultOut(host::kSoundPacketSourceType, host::kSoundPacketSourceSubType, &other), 0);
    host::SoundPacketSourceLoad(other, Script(2, 44100, {none}));
    ASSERT_EQ(Send(SoundRequestAttachSource, uint32_t(1), other), 0);
    SoundBufferRecord* empty = Pull();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->format, kNvox);
    // This source was replaced by `other`, so the test closes it by hand. The second one is still
    // attached and goes with nvox_ in TearDown.
    ComponentClose(source);
}

// The order is the point: start with the defaults, stop, set the list, start again. Only then do
// the mono parameters govern decoding. Both buffers hold the same packet, so the expected samples
// are the same whichever of them the pulls read.
TEST_F(NvoxComponent, StopAndNewWaveInfoConfigureTheNextStart) {
    const StreamShape mono = ShapeFor(1, 22050, 16000);
    const Packet packet = WritePacket(mono, VariedContent(mono, 5));
    Attach(Script(1, 22050, {Buffer(packet, 4096), Buffer(packet, 4096)}));
    ASSERT_EQ(Send(SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0)), 0);
    ASSERT_EQ(Send(SoundRequestStop, int16_t(0), static_cast<void*>(nullptr)), 0);
    ASSERT_EQ(SetWave(WaveAtomsFor(mono)), 0);
    ASSERT_EQ(Send(SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0)), 0);
    MusicNoiseSetSeed(0);
    const std::vector<int16_t> samples = PullFull(4, 1);   // eight subframes of 128 a pull
    EXPECT_EQ(samples, DecodeWithCore(mono, {packet}, 0));
}

TEST_F(NvoxComponent, SizesOtherThanTheDerivedOnesAreTakenAndRewrittenAtStart) {
    const StreamShape mono = ShapeFor(1, 22050, 16000);   // 4096-sample blocks, 128-sample subframes, 370 bytes
    const Packet packet = WritePacket(mono, VariedContent(mono, 6));
    Attach(Script(1, 22050, {Buffer(packet, 4096)}));
    // Only channels and the two rates matter for decoding. The wrong sizes 8192, 256 and 999 are
    // accepted and reported back until the start request derives 4096, 128 and 370 from those
    // rates.
    const MusicStreamParams given{1, 1, 22050, 16000, 8192, 256, 999};
    ASSERT_EQ(SetWave(Join({kFormat, ParamsAtom(given), kTerminator})), 0);
    EXPECT_EQ(GetWave(), Join({kFormat, ParamsAtom(given), kTerminator}));
    EXPECT_EQ(GetCompression().bytesPerFrame, 999);
    ASSERT_EQ(Send(SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0)), 0);
    EXPECT_EQ(GetWave(), Join({kFormat, ParamsAtom({1, 1, 22050, 16000, 4096, 128, 370}), kTerminator}));
    const CompressionInfoRecord info = GetCompression();
    EXPECT_EQ(info.samplesPerPacket, 4096);
    EXPECT_EQ(info.bytesPerFrame, 370);
    MusicNoiseSetSeed(0);
    const std::vector<int16_t> samples = PullFull(4, 1);
    EXPECT_EQ(samples, DecodeWithCore(mono, {packet}, 0));
}

TEST_F(NvoxComponent, ARemainderShorterThanASubframeIsDropped) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    const Packet packet = WritePacket(shape, VariedContent(shape, 8));
    const Packet next = WritePacket(shape, VariedContent(shape, 9));
    // 100 samples short of a packet: 31 whole subframes, then the rest is
    // dropped and the next buffer starts a packet of its own.
    const ComponentInstance source = Attach(Script(2, 44100, {Buffer(packet, 8192 - 100), Buffer(next, 8192)}));
    MusicNoiseSetSeed(0);
    uint32_t frames = 0;
    std::vector<int16_t> samples;
    for (int pull = 0; pull < 16; pull++) {
        SoundBufferRecord* r = Pull();
        ASSERT_NE(r, nullptr);
        frames += r->sampleCount;
        const auto* pcm = reinterpret_cast<const int16_t*>(r->data);
        samples.insert(samples.end(), pcm, pcm + 2 * r->sampleCount);
    }
    // 8192 - 100 = 8092 samples hold 31 whole subframes (7936), and the other 156 are dropped. The
    // total of 16128 is 256 short of sixteen full pulls, so the loop has to copy by sampleCount
    // rather than by a fixed 1024.
    EXPECT_EQ(frames, 31u * 256 + 8192);
    host::SoundPacketSourceStatus status;
    host::SoundPacketSourceGetStatus(source, &status);
    EXPECT_EQ(status.served, 2u);
    // The core went on with its subframe count: the second packet's
    // subframes follow the first packet's 31.
    std::vector<int16_t> expected = DecodeWithCore(shape, {packet, next}, 0);
    // The reference decodes both packets in full, 64 subframes, and is cut to the 63 delivered.
    // The output must match the beginning of that unbroken decode.
    expected.resize(samples.size());
    EXPECT_EQ(samples, expected);
}

TEST_F(NvoxComponent, PacketsCutShortByTheBuffersByteCountAreReplaced) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    const Packet first = WritePacket(shape, VariedContent(shape, 11));
    const Packet second = WritePacket(shape, VariedContent(shape, 12));
    // The buffer announces samples for two packets but holds only 556 + 300 bytes, so the second
    // packet ends early. All sixteen pulls must still be full.
    host::SoundSourceBuffer b = Buffer(Concatenate({first, Packet(second.begin(), second.begin() + 300)}), 2 * 8192);
    b.extended = true;
    // The source's records claim one channel; the output says what it holds.
    Attach(Script(1, 44100, {b}));
    MusicNoiseSetSeed(0);
    std::vector<int16_t> samples;
    for (int pull = 0; pull < 16; pull++) {
        SoundBufferRecord* r = Pull();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->sampleCount, 1024u);
        EXPECT_EQ(r->channels, 2);
        // The source's flags are kept; the tail they announce claims nothing.
        EXPECT_EQ(r->flags & kSoundBufferExtended, kSoundBufferExtended);
        // The cast to the extended record relies on the flag checked just above, which says the
        // longer form is present.
        EXPECT_EQ(reinterpret_cast<const ExtendedSoundBufferRecord*>(r)->tailFlags, 0u);
        const auto* pcm = reinterpret_cast<const int16_t*>(r->data);
        samples.insert(samples.end(), pcm, pcm + 2048);
    }
    // The reference core receives the same 300-byte packet, so both sides deal with the missing
    // bytes in the same way.
    EXPECT_EQ(samples, DecodeWithCore(shape, {first, Packet(second.begin(), second.begin() + 300)}, 0));
}

TEST_F(NvoxComponent, SourceErrorsArePassedOn) {
    EXPECT_NE(Send(SoundRequestPullBuffer, static_cast<SoundBufferRecord**>(nullptr)), 0);
    SoundBufferRecord* r = nullptr;
    EXPECT_NE(Send(SoundRequestPullBuffer, &r), 0);   // no source
    host::SoundSourceBuffer failing;
    failing.pullResult = -1234;
    Attach(Script(2, 44100, {failing}));
    // The source's own error code must come back unchanged, not turned into one of the
    // component's.
    EXPECT_EQ(Send(SoundRequestPullBuffer, &r), -1234);
}

TEST_F(NvoxComponent, CloseClosesTheSourceAndFreesEverything) {
    // The fixture's instance is closed first so that the counts below start without it.
    ComponentClose(nvox_);
    const int handles = host::LiveHandleCount();
    const int before = host::OpenInstanceCount();
    ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("sdec"), kNvox, &nvox_), 0);
    Attach(Script(2, 44100, {}));
    // One instance for the component and one for its source; the single close below must release
    // both.
    EXPECT_EQ(host::OpenInstanceCount(), before + 2);
    EXPECT_EQ(ComponentClose(nvox_), 0);
    // Keeps TearDown from closing the instance again.
    nvox_ = ComponentInstance::None;
    EXPECT_EQ(host::OpenInstanceCount(), before);
    EXPECT_EQ(host::LiveHandleCount(), handles);
}

TEST_F(NvoxComponent, NewWaveInfoWaitsForTheNextStop) {
    const StreamShape shape = ShapeFor(2, 44100, 24000);
    const Packet packet = WritePacket(shape, VariedContent(shape, 13));
    Attach(Script(2, 44100, {Buffer(packet, 8192)}));
    ASSERT_EQ(Send(SoundRequestStartBuffer, uint32_t(1), static_cast<void*>(nullptr), uint32_t(0)), 0);
    MusicNoiseSetSeed(0);
    std::vector<int16_t> samples;
    for (int pull = 0; pull < 8; pull++) {
        // Mid-stream the list changes the stream parameters; the packets in
        // hand are still decoded as the stream they belong to.
        if (pull == 2) {
            // The new list is mono while the stream in hand is stereo, so applying it too early
            // would show at once in the channel count and the samples.
            ASSERT_EQ(SetWave(WaveAtomsFor(ShapeFor(1, 22050, 16000))), 0);
        }
        SoundBufferRecord* r = Pull();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->channels, 2);
        ASSERT_EQ(r->sampleCount, 1024u);
        const auto* pcm = reinterpret_cast<const int16_t*>(r->data);
        samples.insert(samples.end(), pcm, pcm + 2048);
    }
    EXPECT_EQ(samples, DecodeWithCore(shape, {packet}, 0));
    // The reported sizes follow the new list immediately, although decoding stayed with the old
    // stream: the two are separate until the next stop.
    EXPECT_EQ(GetCompression().bytesPerFrame, 370);
}

TEST_F(NvoxComponent, OpenFailsCleanlyWithoutMemory) {
    const int handles = host::LiveHandleCount();
    {
        // The braces end the failure scope before the handles are counted. An open that fails
        // partway must have released whatever it had already allocated.
        auto scope = host::AllocationFailureScope::Above(16 * 1024);
        ComponentInstance failed = ComponentInstance::None;
        EXPECT_EQ(ComponentOpenDefaultOut(FourCharCode("sdec"), kNvox, &failed), ErrOutOfMemory);
    }
    EXPECT_EQ(host::LiveHandleCount(), handles);
    {
        auto scope = host::AllocationFailureScope::Nth(1);
        Handle h = nullptr;
        EXPECT_EQ(Send(SoundRequestGetInfo, uint32_t(1), kSoundInfoDecompressionAtoms, &h), ErrOutOfMemory);
        // A failed allocation must leave the caller's handle null, so there is nothing to free.
        EXPECT_EQ(h, nullptr);
    }
}

// Uses no fixture, because the dispatch function is called directly and no component is open.
TEST(NvoxComponentStorage, EveryRequestWithoutStorageIsRefused) {
    struct Case {
        int16_t what;
        int count;
    };
    const Case cases[] = {{SoundRequestAttachSource, 2}, {SoundRequestPullBuffer, 1}, {SoundRequestSetOutputFormat, 2},
                          {SoundRequestGetInfo, 3},      {SoundRequestSetInfo, 3},    {SoundRequestStop, 2},
                          {SoundRequestStartBuffer, 3}};
    SoundBufferRecord record{};
    for (const Case& c : cases) {
        ComponentParameters p{};
        p.what = c.what;
        // paramSize counts 4 bytes for each parameter, whatever the width of the slots in params.
        p.paramSize = static_cast<uint8_t>(4 * c.count);
        // Each parameter points to a real record, so the refusal must come from the missing
        // storage and not from a null argument.
        for (int i = 0; i < c.count; i++) p.params[i] = reinterpret_cast<uintptr_t>(&record);
        EXPECT_EQ(NVOXDecoder_ComponentDispatch(&p, nullptr), ErrBadParameter) << c.what;
    }
    ComponentParameters close{};
    close.what = ComponentRequestClose;
    close.paramSize = 4;
    // Close is the exception: with no storage there is nothing to release, and it must still
    // succeed.
    EXPECT_EQ(NVOXDecoder_ComponentDispatch(&close, nullptr), 0);
}

}  // namespace
}  // namespace nvoxtest
