// 16-bit linear sound written as a WAVE file or as raw little-endian
// samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vmk {

// Samples streamed into a file as they are decoded, a block at a time, so
// that a long sound is never held whole in memory. A WAVE file gets its
// header (whose sizes are known only at the end) when it is finished. The
// samples go to a new file beside the named one, which takes its name only
// when finished: a failed decode leaves no partial output behind and keeps
// a file of that name as it was.
class SampleFileWriter {
public:
    enum class Kind { Wave, Raw };

    SampleFileWriter() = default;
    SampleFileWriter(const SampleFileWriter&) = delete;
    SampleFileWriter& operator=(const SampleFileWriter&) = delete;
    ~SampleFileWriter() { Abandon(); }

    bool Open(const std::string& path, Kind kind, std::string* error);
    // Interleaved samples; false once anything could not be written (the
    // reason is then error()).
    bool Append(const int16_t* samples, size_t count);
    // Writes the header of a WAVE file and closes the file.
    bool Finish(int channels, uint32_t sampleRate, std::string* error);
    // Closes and removes an unfinished file.
    void Abandon();
    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& message);

    std::FILE* file_ = nullptr;
    std::string path_;       // the name the file takes when finished
    std::string partPath_;   // the name it has until then
    Kind kind_ = Kind::Raw;
    uint64_t dataBytes_ = 0;
    std::string error_;
    std::vector<char> buffer_;   // the file's, while it is open
};

// Interleaved samples, channels x rate, into a WAVE file of 16-bit PCM.
bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples, int channels, uint32_t sampleRate,
                   std::string* error);
// The samples alone, little-endian, interleaved.
bool WriteRawSamples(const std::string& path, const std::vector<int16_t>& samples, std::string* error);

}  // namespace vmk
