// Files in tests: reading a data file or a command's output whole, writing
// one, and the path of a file in a test data folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's bytes as text; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    return {bytes.begin(), bytes.end()};
}

// Writes the bytes as the whole file; answers whether it was written.
inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// A file in a test data folder (a folder the build names, without its
// final slash).
inline std::string DataFile(const std::string& folder, const std::string& name) { return folder + "/" + name; }

}  // namespace testsupport
