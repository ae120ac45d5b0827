// vmk convert: a file opened as a movie through the framework's import
// driver; its video track drawn through the registered image decompressor of
// each sample's codec type into one picture a frame, and its sound track
// decoded through the sound decompressor of its format the way the sound
// system pulls it (linear PCM passes through), into a WAVE file.
//   vmk convert IN [--quiet] -o OUT.wav
//   vmk convert IN [--quiet] -o OUT%04d.png [--audio OUT.wav]
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/import_driver.h"
#include "host/sound_pull_driver.h"
#include "host/standins.h"
#include "platform/movie_import.h"
#include "platform/imaging.h"
#include "platform/sound.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/movie_sound.h"
#include "tools/vmk/movie_video.h"
#include "tools/vmk/png_pixels.h"
#include "tools/vmk/wav_file.h"

namespace vmk {
namespace {

// More than a packet of the largest geometry (two channels of the longest frame).
constexpr size_t kFillBytes = 4096;

int UsageError(const std::string& message) { return Complain("convert", kExitUsage, message); }
int Failure(const std::string& message) { return Complain("convert", kExitFailure, message); }

struct ConvertArguments {
    std::string input;
    std::string output;
    std::string audio;       // the sound's WAVE file, "" for none
    OutputName pictures;     // the frames' PNG files (when -o names pictures)
    bool quiet = false;
};

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int ParseArguments(const std::vector<std::string>& args, ConvertArguments* a) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) return UsageError("-o needs a value");
            a->output = args[++i];
        } else if (arg == "--audio") {
            if (i + 1 >= args.size()) return UsageError("--audio needs a value");
            a->audio = args[++i];
        } else if (arg == "--quiet") {
            a->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            inputs.push_back(arg);
        }
    }
    if (a->output.empty()) return UsageError("-o OUT.wav is missing (or -o OUT%04d.png for the pictures)");
    const std::string ext = LowerExtension(a->output);
    if (ext == "png") {
        if (!a->pictures.Parse(a->output) || !a->pictures.PerFrame()) {
            return UsageError("output name '" + a->output + "' needs one frame number conversion such as %04d");
        }
    } else if (ext == "wav") {
        if (!a->audio.empty()) return UsageError("--audio goes with -o OUT%04d.png");
        a->audio = a->output;
    } else {
        return UsageError("output name '" + a->output + "' must end in .wav or .png");
    }
    if (!a->audio.empty() && LowerExtension(a->audio) != "wav") {
        return UsageError("sound output name '" + a->audio + "' must end in .wav");
    }
    if (inputs.size() != 1) return UsageError(inputs.empty() ? "no input file" : "give one input file");
    a->input = inputs[0];
    return 0;
}

void ShowReading(void* context, int done, int total) {
    auto* line = static_cast<std::unique_ptr<ProgressLine>*>(context);
    if (!*line) return;
    (*line)->Show(done * 100 / (total > 0 ? total : 1));
}

// Linear PCM as 16-bit samples: 8-bit data is unsigned, wider data keeps
// its top 16 bits.
bool PcmToSamples(const MovieSound& sound, std::vector<int16_t>* out, std::string* error) {
    const int bits = sound.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        *error = "linear PCM of " + std::to_string(bits) + " bits is not converted";
        return false;
    }
    const size_t step = static_cast<size_t>(bits / 8);
    out->clear();
    out->reserve(sound.data.size() / step);
    for (size_t i = 0; i + step <= sound.data.size(); i += step) {
        const uint8_t* p = sound.data.data() + i;
        if (bits == 8) {
            out->push_back(static_cast<int16_t>((p[0] - 128) * 256));
        } else {
            out->push_back(static_cast<int16_t>(p[step - 2] | (p[step - 1] << 8)));
        }
    }
    return true;
}

int ConvertSound(Movie movie, const ConvertArguments& a) {
    MovieSound sound;
    std::string error;
    std::unique_ptr<ProgressLine> reading = std::make_unique<ProgressLine>("convert (reading)", 100, a.quiet);
    const bool read = ReadMovieSound(movie, &sound, &error, &ShowReading, &reading);
    reading->Finish();
    if (!read) return Failure(a.input + ": " + error);
    if (sound.format == kAudioFormatLinearPcm) {
        std::vector<int16_t> samples;
        if (!PcmToSamples(sound, &samples, &error)) return Failure(a.input + ": " + error);
        if (!WriteWaveFile(a.audio, samples, sound.channels, sound.sampleRate, &error)) return Failure(error);
        return 0;
    }

    // Some writers put a constant in a Layer III header's block size (1152,
    // the samples of a frame); where it contradicts the description's packet
    // size, the decompressor is told to take the frame sizes from the bit
    // rate instead.
    constexpr uint32_t kLayer3Format = 0x6D730055;
    if (sound.format == kLayer3Format && sound.bytesPerPacket > 1) {
        std::vector<uint8_t>& w = sound.waveAtoms;
        for (size_t at = 0; at + 8 <= w.size();) {
            const uint32_t size = (uint32_t(w[at]) << 24) | (uint32_t(w[at + 1]) << 16) | (uint32_t(w[at + 2]) << 8) | w[at + 3];
            const uint32_t type = (uint32_t(w[at + 4]) << 24) | (uint32_t(w[at + 5]) << 16) | (uint32_t(w[at + 6]) << 8) | w[at + 7];
            if (size < 8 || size > w.size() - at || type == 0) break;
            if (type == kLayer3Format && size >= 8 + 30 && (w[at + 8] | (w[at + 9] << 8)) == 85) {
                const uint32_t blockSize = w[at + 8 + 24] | (w[at + 8 + 25] << 8);
                if (blockSize != sound.bytesPerPacket) {
                    w[at + 8 + 24] = 1;
                    w[at + 8 + 25] = 0;
                }
            }
            at += size;
        }
    }

    host::SoundPullRequest request;
    request.format = sound.format;
    request.waveAtoms = sound.waveAtoms;
    request.channels = static_cast<int16_t>(sound.channels);
    request.sampleRate = sound.sampleRate;
    request.data = std::move(sound.data);
    if (sound.compressionKind != -2) {
        // The sound system serves fixed-size packets; zeros after the last
        // byte the track refers to fill its last packet (they hold no
        // frame, so they add no sound).
        request.data.resize(request.data.size() + kFillBytes, 0);
    }
    request.packetSizes = std::move(sound.packetSizes);
    std::unique_ptr<ProgressLine> shown;
    size_t lastShown = 0;
    request.progress = [&](size_t served, size_t total) {
        if (!shown) shown = std::make_unique<ProgressLine>("convert", static_cast<int>(total), a.quiet);
        if (served != lastShown) shown->Show(static_cast<int>(served));
        lastShown = served;
    };
    const host::SoundPullResult result = host::PullSound(request);
    if (shown) shown->Finish();
    if (result.result == ErrComponentNotFound && result.failedStep == "open decompressor") {
        return Failure("no sound decompressor for format " + FourCCText(request.format));
    }
    if (result.result != noErr) return Failure(result.failedStep + ": " + ResultText(result.result));
    if (result.stalled) return Failure("the decompressor stopped delivering sound before the packets ran out");
    const int channels = result.channels > 0 ? result.channels : request.channels;
    const uint32_t rate = result.sampleRate > 0 ? result.sampleRate : request.sampleRate;
    if (!WriteWaveFile(a.audio, result.samples, channels, rate, &error)) return Failure(error);
    return 0;
}

int ConvertPictures(Movie movie, const ConvertArguments& a) {
    std::string error;
    std::unique_ptr<ProgressLine> shown;
    bool written = true;
    const bool drawn = DrawMovieVideo(
        movie, 0,
        [&](const MovieFrame& f) {
            const uint32_t rowBytes = f.pixels->rowBytes & ~kPixMapRowBytesFlags;
            PngImage png = PixelsToPng(f.pixels->baseAddress, rowBytes, f.format, f.width, f.height, {});
            if (png.kind == PngKind::Rgba) {
                // A movie's frames are opaque: the alpha the 32-bit pixels carry says nothing.
                size_t out = 0;
                for (size_t i = 0; i + 4 <= png.pixels.size(); i += 4) {
                    for (int c = 0; c < 3; ++c) png.pixels[out++] = png.pixels[i + c];
                }
                png.pixels.resize(out);
                png.kind = PngKind::Rgb;
            }
            written = WritePng(a.pictures.ForFrame(f.number), png, &error);
            return written;
        },
        &error,
        [&](int done, int total) {
            if (!shown) shown = std::make_unique<ProgressLine>("convert (pictures)", total, a.quiet);
            shown->Show(done);
        });
    if (shown) shown->Finish();
    if (!drawn || !written) return Failure(a.input + ": " + error);
    return 0;
}

}  // namespace

int RunConvert(const std::vector<std::string>& args) {
    ConvertArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    host::RegisterStandInComponents();

    Movie movie = Movie::None;
    const OSErr e = host::OpenMovieFile(a.input, false, &movie);
    if (e == ErrNothingImported) return Failure(a.input + ": no importer takes this file");
    if (e != 0) return Failure(a.input + ": " + ResultText(e));
    int status = 0;
    if (!a.pictures.Text().empty()) status = ConvertPictures(movie, a);
    if (status == 0 && !a.audio.empty()) status = ConvertSound(movie, a);
    MovieDispose(movie);
    return status;
}

}  // namespace vmk
