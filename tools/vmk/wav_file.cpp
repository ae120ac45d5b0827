/*
 * Writes 16-bit samples through a temporary file that takes the target's name only at the end.
 * Open creates it and, for a WAVE file, reserves a blank header; Append adds samples and counts
 * their bytes; Finish fills in the header from that count, closes and renames. The first error
 * stays in error_ until the next Open, and a non-null file_ marks an unfinished temporary file,
 * which Abandon deletes. The two free functions run this sequence for sound already in memory.
 */
#include "tools/vmk/wav_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vmk {
namespace {

// The most data a WAVE file's 32-bit sizes can describe.
constexpr uint64_t kMaxWaveDataBytes = 0xFFFFFFFFull - 36;
// Samples converted to little-endian per write on a big-endian host.
constexpr size_t kBlockSamples = 8192;
// The file's buffer.
constexpr size_t kWriteBufferBytes = 1 << 18;

void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, uint16_t(v));
    PutLE16(p + 2, uint16_t(v >> 16));
}

// The 44-byte header of a 16-bit PCM WAVE file.
void WaveHeader(uint8_t* h, int channels, uint32_t sampleRate, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // This size leaves out its own 8-byte chunk header, so 44 - 8 = 36 header bytes count;
    // kMaxWaveDataBytes keeps the sum within 32 bits.
    PutLE32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);   // PCM
    PutLE16(h + 22, static_cast<uint16_t>(channels));
    PutLE32(h + 24, sampleRate);
    // Bytes per second: 44100 Hz stereo gives 44100 * 2 * 2 = 176400, in frames of 4 bytes.
    PutLE32(h + 28, sampleRate * uint32_t(channels) * 2);
    PutLE16(h + 32, static_cast<uint16_t>(channels * 2));
    PutLE16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, dataBytes);
}

constexpr size_t kWaveHeaderBytes = 44;

}  // namespace

bool SampleFileWriter::Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
}

bool SampleFileWriter::Open(const std::string& path, Kind kind, std::string* error) {
    Abandon();
    error_.clear();
    dataBytes_ = 0;
    kind_ = kind;
    path_ = path;
    std::vector<char> part(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    // sizeof counts the terminating zero, which mkstemp needs; it replaces the X's in place.
    // Staying in the target's directory lets rename work within one file system.
    part.insert(part.end(), suffix, suffix + sizeof suffix);
    const int fd = mkstemp(part.data());
    if (fd < 0) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    partPath_ = part.data();
    // The permissions a newly created file gets, not the private ones of a
    // temporary file.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With 022 the file gets
    // 0666 & ~022 = 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        *error = path + ": cannot create: " + std::strerror(errno);
        close(fd);
        std::remove(partPath_.c_str());
        return false;
    }
    // A decoder hands over a few kilobytes at a time: gathered into larger
    // writes, they cost far fewer system calls.
    buffer_.resize(kWriteBufferBytes);
    // setvbuf must come before any other use of the stream, and buffer_ must stay untouched until
    // fclose.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    // Room for the header, written once the sizes are known.
    const uint8_t zeros[kWaveHeaderBytes] = {};
    if (kind == Kind::Wave && std::fwrite(zeros, 1, sizeof zeros, file_) != sizeof zeros) {
        *error = path + ": cannot write";
        Abandon();
        return false;
    }
    return true;
}

// count is in single samples, not frames: 1024 stereo frames are 2048 samples, 4096 bytes.
bool SampleFileWriter::Append(const int16_t* samples, size_t count) {
    if (file_ == nullptr || !error_.empty()) return Fail(path_ + ": cannot write");
    if (count == 0) return true;
    const uint64_t bytes = uint64_t(count) * 2;
    // Checked before writing, so the count always fits the 32-bit cast in Finish; raw files have
    // no such limit.
    if (kind_ == Kind::Wave && dataBytes_ + bytes > kMaxWaveDataBytes) return Fail("too much sound for a WAVE file");
    if constexpr (std::endian::native == std::endian::little) {
        if (std::fwrite(samples, 2, count, file_) != count) return Fail(path_ + ": cannot write");
    } else {
        uint8_t block[kBlockSamples * 2];
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kBlockSamples, count - done);
            for (size_t i = 0; i < n; ++i) PutLE16(block + 2 * i, static_cast<uint16_t>(samples[done + i]));
            if (std::fwrite(block, 2, n, file_) != n) return Fail(path_ + ": cannot write");
            done += n;
        }
    }
    dataBytes_ += bytes;
    return true;
}

bool SampleFileWriter::Finish(int channels, uint32_t sampleRate, std::string* error) {
    if (file_ == nullptr || !error_.empty()) {
        *error = error_.empty() ? path_ + ": cannot write" : error_;
        Abandon();
        return false;
    }
    bool written = true;
    if (kind_ == Kind::Wave) {
        uint8_t header[kWaveHeaderBytes];
        WaveHeader(header, channels, sampleRate, static_cast<uint32_t>(dataBytes_));
        written = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    }
    // Closing flushes what is still buffered, so a full disk may show only here. It runs even
    // after a failed header write, to release the stream.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        *error = path_ + ": cannot write";
        std::remove(partPath_.c_str());
        return false;
    }
    if (std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        *error = path_ + ": cannot create: " + std::strerror(errno);
        std::remove(partPath_.c_str());
        return false;
    }
    return true;
}

// After Finish file_ is null, so the destructor's call leaves the renamed file alone.
void SampleFileWriter::Abandon() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(partPath_.c_str());
}

bool WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples, int channels, uint32_t sampleRate,
                   std::string* error) {
    if (uint64_t(samples.size()) * 2 > kMaxWaveDataBytes) {
        *error = "too much sound for a WAVE file";
        return false;
    }
    SampleFileWriter writer;
    if (!writer.Open(path, SampleFileWriter::Kind::Wave, error)) return false;
    // The result can be ignored: Finish reports the remembered error and removes the file.
    writer.Append(samples.data(), samples.size());
    return writer.Finish(channels, sampleRate, error);
}

bool WriteRawSamples(const std::string& path, const std::vector<int16_t>& samples, std::string* error) {
    SampleFileWriter writer;
    if (!writer.Open(path, SampleFileWriter::Kind::Raw, error)) return false;
    writer.Append(samples.data(), samples.size());
    // A raw file has no header, so channels and rate go unused.
    return writer.Finish(0, 0, error);
}

}  // namespace vmk
