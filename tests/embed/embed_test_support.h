// Helpers of the Embed importer tests: the component library loaded as the
// framework loads it, the importer opened through the component services,
// pages imported from files, handles and simulated remote data, and two
// test components: an importer that records the reference it is asked to
// import (so a test sees the exact bytes of the movie reference a page
// makes) and a data handler that stops knowing its document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/movie_import.h"
#include "platform/user_data.h"

namespace embedtest {

inline constexpr OSType kEmbedSubType = FourCharCode("embd");
// The MIME type the recording importer claims; a page names it with type=.
inline constexpr const char* kProbeMime = "video/x-embed-probe";

void LoadLibrary();

std::vector<uint8_t> ReadFile(const std::string& path);
std::string SamplePath(const std::string& name);   // samples/mpeg-audio
std::vector<uint8_t> Bytes(const std::string& s);

struct UrlCase {
    std::string base, reference, expected;
};
std::vector<UrlCase> UrljoinCases();

// A directory of its own for the running test, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string Write(const std::string& name, const std::string& text) const { return Write(name, Bytes(text)); }
    // Copies a bundled MPEG audio sample in under `name`.
    std::string CopySample(const std::string& sample, const std::string& name) const;
    std::string path() const { return path_; }

private:
    std::string path_;
};

// An open Embed importer.
class Importer {
public:
    Importer();
    ~Importer();
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;
    ComponentInstance instance() const { return instance_; }

private:
    ComponentInstance instance_ = ComponentInstance::None;
};

class OwnedMovie {
public:
    OwnedMovie() : movie_(MovieNew()) {}
    ~OwnedMovie() {
        if (movie_ != Movie::None) MovieDispose(movie_);
    }
    OwnedMovie(const OwnedMovie&) = delete;
    OwnedMovie& operator=(const OwnedMovie&) = delete;
    Movie get() const { return movie_; }

private:
    Movie movie_;
};

struct Outcome {
    ComponentResult result = 0;
    uint32_t outFlags = 0;
};
Outcome ImportFile(ComponentInstance importer, const std::string& path, Movie movie, uint32_t inFlags = 0);
Outcome ImportText(ComponentInstance importer, const std::string& text, Movie movie, uint32_t inFlags = 0);
Outcome ImportDataRef(ComponentInstance importer, Handle ref, OSType type, Movie movie, uint32_t inFlags = 0);
// A page published as simulated remote data under the URL, imported from
// a 'url ' reference to it.
Outcome ImportRemote(ComponentInstance importer, const std::string& url, const std::string& text, Movie movie,
                     uint32_t inFlags = 0);

// Every item of the type in the movie's user data, as bytes.
std::vector<std::vector<uint8_t>> Items(Movie movie, OSType type);
std::string ItemText(Movie movie, OSType type, int index = 1);   // "" when there is none

// The recording importer: registered once; each import it is asked for
// records the reference's bytes and type and imports nothing.
struct ProbeRecord {
    std::vector<uint8_t> ref;
    OSType type = 0;
    int imports = 0;
};
void RegisterProbeImporter();
ProbeRecord& Probe();
// Whether the recording importer takes data that names no MIME type.
void ProbeTakesEverything(bool take);
// Makes the recording importer's imports go on in idle calls: loading
// (load state 1000) for `idles` idle calls, then ending with `result`.
void ProbeNeedsIdle(int idles, ComponentResult result = 0);

// A data handler ('dhlr'/'tdoc') of the document under the reference text
// "tdoc:page", which accepts the reference only `accepts` more times.
void RegisterForgetfulHandler(const std::string& document, int accepts);

}  // namespace embedtest
