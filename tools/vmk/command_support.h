// Pieces the vmk commands share: argument values, output file names with a
// frame number, whole-file reads and writes, progress on a terminal and the
// text of result codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace vmk {

// Exit statuses.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Prints "vmk COMMAND: MESSAGE" on standard error and answers status.
int Complain(const char* command, int status, const std::string& message);

// The depths an image description may carry: 1-32 and the grey depths 33-40.
bool IsImageDescriptionDepth(long depth);

// A codec type of one to four printable characters, padded with spaces
// ("rle" is 'rle ').
bool ParseCodecType(const std::string& text, OSType* out);

// A decimal integer within [min, max], nothing else in the text.
bool ParseInteger(const std::string& text, long min, long max, long* out);

// "WxH" with both sides within [1, max].
bool ParseSize(const std::string& text, long max, long* width, long* height);

// An output name that may hold one printf-style integer conversion (%d,
// %03d, ...), replaced by the frame number; "%%" stands for itself.
class OutputName {
public:
    // False when the name holds any other conversion or more than one.
    bool Parse(const std::string& text);
    bool PerFrame() const { return perFrame_; }
    // The name for a frame (numbered from 1); the name itself without a conversion.
    std::string ForFrame(int number) const;
    const std::string& Text() const { return text_; }
    // The name's extension after its last dot, in lower case ("" without one).
    std::string Extension() const;

private:
    std::string text_;
    bool perFrame_ = false;
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error);
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string* error);

// "error -8969 (bad data)".
std::string ResultText(int32_t result);

// A progress line on standard error, shown only when it is a terminal and
// the command was not told to be quiet.
class ProgressLine {
public:
    ProgressLine(const char* command, int total, bool quiet);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    void Show(int done);
    // Ends the line, so that a message can follow on a line of its own.
    void Finish();

private:
    const char* command_;
    int total_;
    bool shown_ = false;
    bool enabled_;
};

}  // namespace vmk
