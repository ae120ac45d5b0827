// The commands of the vmk tool. Each takes the arguments after its name and
// answers the process exit status.
#pragma once

#include <string>
#include <vector>

namespace vmk {

struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

// Every command the tool knows, in the order the help lists them.
const std::vector<Command>& Commands();

int RunComponents(const std::vector<std::string>& args);
// vmk decode -c TYPE -s WxH -d DEPTH [-f FORMAT] [--palette FILE] [--scale 2] [--quiet] -o OUT FRAME...
int RunDecode(const std::vector<std::string>& args);
// vmk encode -c TYPE [-d DEPTH] [-q QUALITY] [-k KEY_INTERVAL] [--quiet] -o OUT%03d.bin IMAGE.png...
int RunEncode(const std::vector<std::string>& args);
// vmk decode-audio IN.mp3 -o OUT.wav|.raw, or -c FORMAT --wave ATOMS -o OUT PACKETS [--quiet]
int RunDecodeAudio(const std::vector<std::string>& args);
// vmk import-image FILE -o OUT.png|OUT.raw: drawn in 32 bits (raw: A, R, G, B bytes)
int RunImportImage(const std::vector<std::string>& args);
// vmk transition -e dissolve|push|slide [--from-edge EDGE] --from A.png --to B.png --frames N [-f FORMAT] -o OUT%02d.png
int RunTransition(const std::vector<std::string>& args);
// vmk tween -k list|matrix|path|polygon|spin -d DATA.atoms [--subtype S] --steps N
int RunTween(const std::vector<std::string>& args);
// vmk tween-track SAMPLE.atoms... --duration D --steps N
int RunTweenTrack(const std::vector<std::string>& args);

// vmk import FILE: the movie the file imports as, described
int RunImport(const std::vector<std::string>& args);
// vmk convert IN [--quiet] -o OUT.wav | -o OUT%04d.png [--audio OUT.wav]: its
// video track drawn, one picture a frame, and its sound track decoded
int RunConvert(const std::vector<std::string>& args);

// A four-character code as text: 'imdc', or 0x6D730055 when it isn't printable.
std::string FourCCText(uint32_t code);

}  // namespace vmk
