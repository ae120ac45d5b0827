// vmk decode-audio: compressed sound through a sound decompressor of the
// library, pulled the way the framework's sound system pulls it, into a
// WAVE file or raw 16-bit samples.
//   vmk decode-audio IN.mp3 -o OUT.wav|OUT.raw
//     the file's MPEG audio frames, one a packet, through the MPEG audio
//     decompressor;
//   vmk decode-audio -c FORMAT --wave ATOMS -o OUT PACKETS
//     a file of raw packets through the decompressor of FORMAT, configured
//     by the 'wave' atom list in ATOMS.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/sound_pull_driver.h"
#include "host/standins.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/mpeg_audio_file.h"
#include "tools/vmk/wav_file.h"

namespace vmk {
namespace {

constexpr OSType kMpegAudioFormat = 0x6D730055;   // 'ms', WAVE format tag 85
// The 'wave' information is handed over in a block of 64 KiB.
constexpr size_t kMaxAtomListBytes = 65536 - 8;

struct DecodeAudioArguments {
    bool haveFormat = false;
    OSType format = 0;
    std::string atomsPath;
    std::string output;
    std::string extension;
    std::string input;
    bool quiet = false;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vmk decode-audio: %s\n", message.c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "vmk decode-audio: %s\n", message.c_str());
    return kExitFailure;
}

bool ParseFormat(const std::string& text, OSType* out) {
    if (text == "mp3") {
        *out = kMpegAudioFormat;
        return true;
    }
    if (text.size() == 10 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
        if (end != nullptr && *end == 0) {
            *out = static_cast<OSType>(value);
            return true;
        }
        return false;
    }
    return ParseCodecType(text, out);
}

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int ParseArguments(const std::vector<std::string>& args, DecodeAudioArguments* a) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "-c" || arg == "--wave" || arg == "-o";
        if (takesValue && i + 1 >= args.size()) return UsageError(arg + " needs a value");
        const std::string value = takesValue ? args[++i] : std::string();
        if (arg == "-c") {
            if (!ParseFormat(value, &a->format)) {
                return UsageError("format '" + value + "' is not mp3, 1 to 4 characters or 0xXXXXXXXX");
            }
            a->haveFormat = true;
        } else if (arg == "--wave") {
            a->atomsPath = value;
        } else if (arg == "-o") {
            a->output = value;
            a->extension = LowerExtension(value);
            if (a->extension != "wav" && a->extension != "raw") {
                return UsageError("output name '" + value + "' must end in .wav or .raw");
            }
        } else if (arg == "--quiet") {
            a->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            inputs.push_back(arg);
        }
    }
    if (a->output.empty()) return UsageError("-o OUT is missing");
    if (inputs.size() != 1) return UsageError(inputs.empty() ? "no input file" : "give one input file");
    a->input = inputs[0];
    if (a->haveFormat != !a->atomsPath.empty()) return UsageError("-c FORMAT and --wave ATOMS go together");
    return 0;
}

void PutBE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}
void PutLE16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
    PutLE16(b, uint16_t(v));
    PutLE16(b, uint16_t(v >> 16));
}

// The 'wave' information of a raw MPEG audio file: the decompressor's
// format, its WAVE format header (tag 85) for packets of variable size, one
// frame each, and native byte order.
std::vector<uint8_t> MpegFileAtoms(const MpegAudioFrames& frames) {
    std::vector<uint8_t> b;
    PutBE32(b, 12);
    PutBE32(b, FourCharCode("frma"));
    PutBE32(b, kMpegAudioFormat);
    PutBE32(b, 38);
    PutBE32(b, kMpegAudioFormat);
    PutLE16(b, 85);                                   // WAVE format tag
    PutLE16(b, static_cast<uint16_t>(frames.channels));
    PutLE32(b, frames.sampleRate);
    PutLE32(b, frames.averageBytesPerSecond);
    PutLE16(b, 1);                                    // block align
    PutLE16(b, 0);                                    // bits per sample
    PutLE16(b, 12);                                   // extra size
    PutLE16(b, 1);                                    // id
    PutLE32(b, 0x100);                                // packets of variable size
    PutLE16(b, 0);                                    // block size: from the bit rate
    PutLE16(b, 1);                                    // frames per block
    PutLE16(b, 0);                                    // codec delay
    PutBE32(b, 10);
    PutBE32(b, FourCharCode("enda"));
    b.push_back(0);
    b.push_back(0);
    PutBE32(b, 8);
    PutBE32(b, 0);
    return b;
}

}  // namespace

int RunDecodeAudio(const std::vector<std::string>& args) {
    DecodeAudioArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    host::RegisterStandInComponents();

    std::string error;
    std::vector<uint8_t> input;
    if (!ReadWholeFile(a.input, &input, &error)) return Failure(error);
    host::SoundPullRequest request;
    if (a.haveFormat) {
        if (!ReadWholeFile(a.atomsPath, &request.waveAtoms, &error)) return Failure(error);
        if (request.waveAtoms.size() > kMaxAtomListBytes) return Failure(a.atomsPath + ": atom list too long");
        if (!host::StreamShapeFromAtoms(request.waveAtoms, a.format, &request.channels, &request.sampleRate)) {
            return Failure(a.atomsPath + ": no codec atom that gives the channels and sample rate");
        }
        request.format = a.format;
        request.data = std::move(input);
    } else {
        MpegAudioFrames frames;
        if (!SplitMpegAudioFile(input, &frames, &error)) return Failure(a.input + ": " + error);
        request.format = kMpegAudioFormat;
        request.waveAtoms = MpegFileAtoms(frames);
        request.channels = static_cast<int16_t>(frames.channels);
        request.sampleRate = frames.sampleRate;
        request.data = std::move(frames.data);
        request.packetSizes = std::move(frames.sizes);
    }

    std::unique_ptr<ProgressLine> shown;
    size_t lastShown = 0;
    request.progress = [&](size_t served, size_t total) {
        if (!shown) shown = std::make_unique<ProgressLine>("decode-audio", static_cast<int>(total), a.quiet);
        // The last pulls drain the decoder and take nothing more.
        if (served != lastShown) shown->Show(static_cast<int>(served));
        lastShown = served;
    };
    // The samples go to the file as they are decoded; a failed decode
    // removes what was written.
    SampleFileWriter writer;
    if (!writer.Open(a.output, a.extension == "wav" ? SampleFileWriter::Kind::Wave : SampleFileWriter::Kind::Raw,
                     &error)) {
        return Failure(error);
    }
    request.deliver = [&writer](const int16_t* samples, size_t count) { return writer.Append(samples, count); };
    const host::SoundPullResult result = host::PullSound(request);
    if (shown) shown->Finish();
    if (!writer.error().empty()) return Failure(writer.error());

    if (result.result == ErrComponentNotFound && result.failedStep == "open decompressor") {
        return Failure("no sound decompressor for format " + FourCCText(request.format));
    }
    if (result.result != noErr) return Failure(result.failedStep + ": " + ResultText(result.result));
    if (result.stalled) return Failure("the decompressor stopped delivering sound before the packets ran out");
    if (result.leftoverBytes > 0) {
        std::fprintf(stderr, "vmk decode-audio: %zu bytes after the last whole packet were not decoded\n",
                     result.leftoverBytes);
    }
    const int channels = result.channels > 0 ? result.channels : request.channels;
    const uint32_t rate = result.sampleRate > 0 ? result.sampleRate : request.sampleRate;
    if (!writer.Finish(channels, rate, &error)) return Failure(error);
    return 0;
}

}  // namespace vmk
