// vmk convert: a sound file opened as a movie through the framework's import
// driver, its sound track decoded through the sound decompressor of its
// format the way the sound system pulls it, into a WAVE file.
//   vmk convert IN.mp3 [--quiet] -o OUT.wav
#include <cctype>
#include <cstdio>
#include <memory>

#include "host/import_driver.h"
#include "host/sound_pull_driver.h"
#include "host/standins.h"
#include "platform/movie_import.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/movie_sound.h"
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
    bool quiet = false;
};

int ParseArguments(const std::vector<std::string>& args, ConvertArguments* a) {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o") {
            if (i + 1 >= args.size()) return UsageError("-o needs a value");
            a->output = args[++i];
        } else if (arg == "--quiet") {
            a->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option '" + arg + "'");
        } else {
            inputs.push_back(arg);
        }
    }
    if (a->output.empty()) return UsageError("-o OUT.wav is missing");
    const size_t dot = a->output.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : a->output.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "wav") return UsageError("output name '" + a->output + "' must end in .wav");
    if (inputs.size() != 1) return UsageError(inputs.empty() ? "no input file" : "give one input file");
    a->input = inputs[0];
    return 0;
}

void ShowReading(void* context, int done, int total) {
    auto* line = static_cast<std::unique_ptr<ProgressLine>*>(context);
    if (!*line) return;
    (*line)->Show(done * 100 / (total > 0 ? total : 1));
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
    MovieSound sound;
    std::string error;
    std::unique_ptr<ProgressLine> reading = std::make_unique<ProgressLine>("convert (reading)", 100, a.quiet);
    const bool read = ReadMovieSound(movie, &sound, &error, &ShowReading, &reading);
    reading->Finish();
    MovieDispose(movie);
    if (!read) return Failure(a.input + ": " + error);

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
    if (!WriteWaveFile(a.output, result.samples, channels, rate, &error)) return Failure(error);
    return 0;
}

}  // namespace vmk
