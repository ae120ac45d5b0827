// Shared pieces of the vmk commands.
#include "tools/vmk/command_support.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/image_codec.h"

namespace vmk {

// Turns command-line text into checked values and gives the commands common ways to read and write
// files and to report trouble. The parsers only return false on bad text and leave the wording of
// the complaint to the caller, while the file helpers fill in an error string. An output name has
// to pass Parse before ForFrame is called, because ForFrame uses the stored text as a printf
// pattern. Complaints and progress go to stderr, which keeps them out of results written to
// stdout.
bool ParseCodecType(const std::string& text, OSType* out) {
    if (text.empty() || text.size() > 4) return false;
    OSType code = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Short codes are padded with spaces on the right and the first character lands in the top
        // byte: "raw" becomes 0x72617720.
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        if (c < 0x20 || c >= 0x7F) return false;
        code = (code << 8) | c;
    }
    *out = code;
    return true;
}

bool ParseInteger(const std::string& text, long min, long max, long* out) {
    // Eighteen characters, sign included, stay below the limit of a 64-bit long, so the loop below
    // can't overflow there.
    if (text.empty() || text.size() > 18) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A minus sign alone has no digits.
    if (i == text.size()) return false;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    // The range is checked before the result is stored, so the caller's value is unchanged on
    // failure.
    if (value < min || value > max) return false;
    *out = value;
    return true;
}

bool ParseSize(const std::string& text, long max, long* width, long* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    // The text splits at the first x: "640x480" gives 640 and 480, while "640x480x2" fails on the
    // x left in the second part. The width may already be stored when the height is refused.
    return ParseInteger(text.substr(0, x), 1, max, width) && ParseInteger(text.substr(x + 1), 1, max, height);
}

// Accepts at most one frame number conversion, since ForFrame passes exactly one int. The text is
// stored before it is checked, so a name is usable only after true is returned.
bool OutputName::Parse(const std::string& text) {
    text_ = text;
    perFrame_ = false;
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Steps over both signs, or the second would be taken for the start of a conversion.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        // %[0][width]d, with a width of at most two digits.
        size_t j = i + 1;
        // In "f%03d.png" this passes the 0, the loop below passes the 3, and the d ends the
        // conversion.
        if (j < text.size() && text[j] == '0') ++j;
        size_t digits = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && digits < 2) ++j, ++digits;
        // A second conversion is refused because it would read an argument that is never passed.
        if (j >= text.size() || text[j] != 'd' || perFrame_) return false;
        perFrame_ = true;
        i = j;
    }
    return true;
}

std::string OutputName::ForFrame(int number) const {
    if (!perFrame_) {
        // "%%" still stands for one percent sign.
        std::string out;
        for (size_t i = 0; i < text_.size(); ++i) {
            out += text_[i];
            // Skips the second sign of a pair, so "100%%.png" becomes "100%.png".
            if (text_[i] == '%' && i + 1 < text_.size() && text_[i + 1] == '%') ++i;
        }
        return out;
    }
    char name[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Frame 7 with "f%03d.png" gives "f007.png"; snprintf itself reduces "%%" to one sign.
    std::snprintf(name, sizeof name, text_.c_str(), number);   // the pattern was checked by Parse
#pragma GCC diagnostic pop
    return name;
}

std::string OutputName::Extension() const {
    const size_t dot = text_.find_last_of('.');
    const size_t slash = text_.find_last_of('/');
    // A dot before the last slash belongs to a directory: "out.d/frame" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return "";
    std::string ext = text_.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error, so the stream has to be asked
    // before it is closed. An empty file is a success with no bytes.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        *error = path + ": cannot read";
        return false;
    }
    return true;
}

bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Closing flushes buffered bytes, so a full disk may show up only here. The file is closed
    // even when the write failed.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        *error = path + ": cannot write";
        return false;
    }
    return true;
}

std::string ResultText(int32_t result) {
    const char* name = nullptr;
    switch (result) {
        case ErrBadParameter: name = "bad parameter"; break;
        case ErrOutOfMemory: name = "out of memory"; break;
        case ErrComponentNotFound: name = "no such component"; break;
        case ErrCodecGeneric: name = "codec error"; break;
        case ErrCodecUnimplemented: name = "not implemented by the codec"; break;
        case ErrCodecDataProcFailed: name = "data procedure failed"; break;
        case ErrCodecAborted: name = "aborted"; break;
        case ErrCodecBadData: name = "bad data"; break;
        case ErrCodecUnsupportedDestination: name = "unsupported destination"; break;
        case ErrUnimplementedSelector: name = "request not supported"; break;
        default: break;
    }
    // The number is always given, so a code without a name in the table can still be identified.
    std::string text = "error " + std::to_string(result);
    if (name != nullptr) text += std::string(" (") + name + ")";
    return text;
}

// Progress is drawn only for more than one frame and only on a terminal, which keeps carriage
// returns out of redirected logs.
ProgressLine::ProgressLine(const char* command, int total, bool quiet)
    : command_(command), total_(total), enabled_(!quiet && total > 1 && isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { Finish(); }

void ProgressLine::Finish() {
    // Ends the line only if one was drawn. Clearing the flag lets the destructor follow an
    // explicit call without a second line break.
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
}

void ProgressLine::Show(int done) {
    if (!enabled_) return;
    // The carriage return makes each count overwrite the last one, and the line break is left to
    // Finish.
    std::fprintf(stderr, "\rvmk %s: frame %d of %d", command_, done, total_);
    std::fflush(stderr);
    shown_ = true;
}

// Hands the status back so that a caller can report and return in one statement.
int Complain(const char* command, int status, const std::string& message) {
    std::fprintf(stderr, "vmk %s: %s\n", command, message.c_str());
    return status;
}

bool IsImageDescriptionDepth(long depth) {
    switch (depth) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 33: case 34: case 36: case 40:
            return true;
        default:
            return false;
    }
}

}  // namespace vmk
