/*
 * Keeps the table of vmk's commands and the text form of four-character codes. Each table entry
 * joins a command's name, its usage line, a short description and the function that runs it, so
 * the help text and the code behind a command sit side by side. The Run functions take the
 * argument list and answer an exit status, as the transition and tween commands do. Those commands
 * also use the code text in their headings and messages.
 */
#include "tools/vmk/commands.h"

#include <cstdio>

namespace vmk {

// The table is built on the first call and lives until the program ends, so references to its
// entries stay good. Usage lines are plain text that no parser reads: a changed option has to be
// changed here as well.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"components", "components", "list every registered component", &RunComponents},
        {"decode", "decode -c TYPE -s WxH -d DEPTH [-f FORMAT] [--palette FILE] [--scale 2] [--quiet] -o OUT FRAME...",
         "decode compressed frames into raw pixels or PNG", &RunDecode},
        {"encode", "encode -c TYPE [-d DEPTH] [-q QUALITY] [-k KEY_INTERVAL] [--quiet] -o OUT%03d.bin IMAGE.png...",
         "compress PNG pictures, one file a frame", &RunEncode},
        {"decode-audio", "decode-audio [-c FORMAT --wave ATOMS] [--quiet] -o OUT.wav|OUT.raw IN",
         "decode an MPEG audio file, or raw packets, through a sound decompressor", &RunDecodeAudio},
        {"import", "import FILE", "open a file as a movie through the movie importers and describe it", &RunImport},
        {"convert", "convert IN [--quiet] -o OUT.wav | -o OUT%04d.png [--audio OUT.wav]",
         "open a file as a movie; decode its video track to PNG pictures and its sound track to WAVE",
         &RunConvert},
        {"import-image", "import-image FILE -o OUT.png|OUT.raw",
         "draw a picture file (BMP) through the graphics importers", &RunImportImage},
        {"transition",
         "transition -e dissolve|push|slide [--from-edge left|right|top|bottom] --from A.png --to B.png --frames N "
         "[-f FORMAT] [--quiet] -o OUT%02d.png",
         "play an effect from one picture to another, one PNG a frame", &RunTransition},
        {"tween", "tween -k list|matrix|path|polygon|spin -d DATA.atoms [--subtype vzmt|vzmr|vzpr|vzfp|vzxy|vzyx] --steps N",
         "print a tween's values at N positions from 0 to 1, computed by its tweener", &RunTween},
        {"tween-track", "tween-track SAMPLE.atoms... --duration D --steps N",
         "play a tween track of samples lasting D ms each and print what each input receives at N times",
         &RunTweenTrack},
        {"sprites",
         "sprites SAMPLE... --size WxH --times T1,T2,... [--format 2|4] [--click X,Y@T]... -o OUT%03d.png "
         "[--property CLASS/ID[=VALUE]]... [--message OBJECT:CLASS/ID[:[TYPE=]VALUE]]...",
         "play sprite samples as a sprite track and write the picture at each media time; get or set track "
         "properties and send script messages to the track and its sprites",
         &RunSprites},
    };
    return commands;
}

// Gives quoted characters when all four bytes are printable ASCII, and hex otherwise: 0x7370696E
// becomes 'spin', while 32 becomes 0x00000020. One unprintable byte is enough to turn the whole
// code to hex.
std::string FourCCText(uint32_t code) {
    char text[16];
    bool printable = true;
    // Goes from the high byte to the low one, the order in which the characters are printed.
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned c = (code >> shift) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable) {
        std::snprintf(text, sizeof text, "'%c%c%c%c'", static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                      static_cast<char>(code >> 8), static_cast<char>(code));
    } else {
        std::snprintf(text, sizeof text, "0x%08X", code);
    }
    return text;
}

}  // namespace vmk
