#include "tests/embed/embed_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "host/component_registry.h"
#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "platform/memory.h"
#include "tests/support/library_components.h"

namespace embedtest {

void LoadLibrary() {
    // The static initialiser runs once per process. A load error is therefore described only in
    // the first test that asks, while the ASSERT below fails in every later one too.
    static const OSErr loaded = [] {
        std::string error;
        const OSErr e = testsupport::LoadComponentLibraryOnce(VMK_LIBRARY_PATH, &error);
        if (e != 0) ADD_FAILURE() << error;
        host::RegisterMovieServices();
        return e;
    }();
    ASSERT_EQ(loaded, 0);
}

// A file that can't be opened is reported as a test failure and gives an empty vector, so the
// caller goes on with no data.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string SamplePath(const std::string& name) { return std::string(SAMPLES_DIR) + "/mpeg-audio/" + name; }

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Each line is split at its first two tabs, and later tabs stay in the third field. Lines with
// fewer than two tabs, blank ones included, are skipped. A missing file gives an empty list
// without a failure, so callers should check that there are cases.
std::vector<UrlCase> UrljoinCases() {
    std::vector<UrlCase> cases;
    std::ifstream in(std::string(EMBED_TEST_DATA_DIR) + "/urljoin_cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t');
        const size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        cases.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return cases;
}

// The name is built from the running test, so a TempDir can only be made while a test is running,
// fixture members included. The process id keeps parallel runs apart. Two TempDirs in one test
// share one directory, and the first to go deletes it for both.
TempDir::TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("embed_") + test->test_suite_name() + "_" + test->name() + "_" +
                       std::to_string(getpid());
    for (char& c : name) {
        // Parameterised tests have "/" in their names, which would otherwise create nested
        // directories.
        if (c == '/') c = '_';
    }
    const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(p);
    path_ = p.string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code doesn't throw, as a destructor must not; a directory that
    // can't be removed is simply left behind.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path p = std::filesystem::path(path_) / name;
    // Names may contain directories, such as "dir/page.html", so the parents are created first. An
    // existing file of that name is overwritten.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

std::string TempDir::CopySample(const std::string& sample, const std::string& name) const {
    return Write(name, ReadFile(SamplePath(sample)));
}

Importer::Importer() {
    LoadLibrary();
    // EXPECT is used because gtest's ASSERT macros return from the function and so can't stand in
    // a constructor. A failed open is reported, and the destructor then closes only an instance
    // that exists.
    EXPECT_EQ(ComponentOpenDefaultOut(kMovieImporterType, kEmbedSubType, &instance_), 0);
}

Importer::~Importer() {
    if (instance_ != ComponentInstance::None) ComponentClose(instance_);
}

// The track and duration are received only because the call has places for them. Tests look at the
// result and the out flags, which are kept together in the Outcome.
Outcome ImportDataRef(ComponentInstance importer, Handle ref, OSType type, Movie movie, uint32_t inFlags) {
    Outcome o;
    Track track = Track::None;
    TimeValue duration = 0;
    o.result = MovieImporterFromDataRef(importer, ref, type, movie, Track::None, &track, 0, &duration, inFlags,
                                        &o.outFlags);
    return o;
}

Outcome ImportFile(ComponentInstance importer, const std::string& path, Movie movie, uint32_t inFlags) {
    Outcome o;
    Track track = Track::None;
    TimeValue duration = 0;
    // The file spec only points at the path's characters, so path has to outlive the call, as it
    // does here.
    const FileSpec file{path.c_str()};
    o.result = MovieImporterFromFile(importer, &file, movie, Track::None, &track, 0, &duration, inFlags, &o.outFlags);
    return o;
}

Outcome ImportText(ComponentInstance importer, const std::string& text, Movie movie, uint32_t inFlags) {
    Outcome o;
    Handle data = nullptr;
    // The handle stays the caller's during the import and is freed afterwards whatever the result
    // was.
    EXPECT_EQ(HandleFromBytes(text.data(), &data, static_cast<Size>(text.size())), 0);
    Track track = Track::None;
    TimeValue duration = 0;
    o.result = MovieImporterFromHandle(importer, data, movie, Track::None, &track, 0, &duration, inFlags, &o.outFlags);
    HandleFree(data);
    return o;
}

Outcome ImportRemote(ComponentInstance importer, const std::string& url, const std::string& text, Movie movie,
                     uint32_t inFlags) {
    // The text must be published before the import asks for the URL and is withdrawn after it, so
    // that no later test finds it under the same address.
    host::PublishRemoteData(url, Bytes(text), text.size(), text.size());
    Handle ref = nullptr;
    EXPECT_EQ(DataRefFromUrl(url.c_str(), &ref), 0);
    const Outcome o = ImportDataRef(importer, ref, kDataRefUrl, movie, inFlags);
    HandleFree(ref);
    host::WithdrawRemoteData(url);
    return o;
}

std::vector<std::vector<uint8_t>> Items(Movie movie, OSType type) {
    std::vector<std::vector<uint8_t>> items;
    const UserData list = MovieGetUserData(movie);
    // One handle serves for all items and takes the size of whichever was read last. It is
    // dereferenced anew for each item, since resizing may move its block. Indices run from 1 to
    // the count.
    Handle h = HandleAlloc(0);
    for (int32_t i = 1; i <= UserDataCountType(list, type); ++i) {
        if (UserDataGetItem(list, h, type, i) == 0) items.emplace_back(*h, *h + HandleGetSize(h));
    }
    HandleFree(h);
    return items;
}

std::string ItemText(Movie movie, OSType type, int index) {
    const auto items = Items(movie, type);
    // The index counts from 1, as in user data. One out of range gives "", the same as an empty
    // item, so tests that care also check the number of items.
    if (index < 1 || static_cast<size_t>(index) > items.size()) return "";
    return std::string(items[index - 1].begin(), items[index - 1].end());
}

// ---- The recording importer -----------------------------------------------------

namespace {

ProbeRecord g_probe;
bool g_probeTakesEverything = false;
// The number of idle calls set by the test; g_probeIdlesLeft is the working copy that an import
// fills and the idle calls count down.
int g_probeIdles = 0;
int g_probeIdlesLeft = 0;
ComponentResult g_probeIdleResult = 0;

// Answers as a movie importer that adds nothing to the movie: it notes the reference it was given
// and can pretend to need idle time.
ComponentResult ProbeDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
    case ComponentRequestOpen:
    case ComponentRequestClose:
        return 0;
    // The list has to match the cases below. A request handled there but missing here would be
    // reported as one the component can't do.
    case ComponentRequestCanDo: {
        const auto selector = static_cast<int16_t>(p->params[0]);
        return selector == ImportRequestFromDataRef || selector == ImportRequestGetMimeTypes ||
               selector == ImportRequestValidateDataRef || selector == ImportRequestIdle ||
               selector == ImportRequestGetLoadState;
    }
    case ImportRequestFromDataRef: {
        const auto ref = FromParameterSlot<Handle>(p->params[0]);
        // The bytes are copied because the handle is the caller's and may be freed once the call
        // returns. The whole handle is taken, extensions after the text included.
        g_probe.ref.assign(*ref, *ref + HandleGetSize(ref));
        g_probe.type = static_cast<OSType>(p->params[1]);
        ++g_probe.imports;
        g_probeIdlesLeft = g_probeIdles;
        // A caller may pass no place for the flags, so it is tested before it is written.
        if (auto* outFlags = FromParameterSlot<uint32_t*>(p->params[8])) {
            *outFlags = g_probeIdlesLeft > 0 ? kImportOutNeedsIdle : 0;
        }
        return 0;
    }
    case ImportRequestIdle: {
        auto* outFlags = FromParameterSlot<uint32_t*>(p->params[1]);
        *outFlags = 0;
        // With two idles set, the first call lowers the count to 1 and returns with no flags; the
        // second lowers it to 0 and falls through to report completion with the set result. With
        // none left, a call reports completion at once.
        if (g_probeIdlesLeft > 0 && --g_probeIdlesLeft > 0) return 0;
        *outFlags = kImportOutComplete;
        return g_probeIdleResult;
    }
    case ImportRequestGetLoadState:
        *FromParameterSlot<int32_t*>(p->params[0]) = g_probeIdlesLeft > 0 ? kLoadStateLoading : kLoadStateComplete;
        return 0;
    case ImportRequestGetMimeTypes: {
        auto* out = FromParameterSlot<Handle*>(p->params[0]);
        // The size includes the closing 0, so the list can be read as a C string.
        return HandleFromBytes(kProbeMime, out, static_cast<Size>(std::strlen(kProbeMime) + 1));
    }
    case ImportRequestValidateDataRef:
        *FromParameterSlot<uint8_t*>(p->params[2]) = g_probeTakesEverything ? 1 : 0;
        return 0;
    default:
        return ErrUnimplementedSelector;
    }
}

// ---- The forgetful data handler ------------------------------------------------------

std::string g_forgetfulDocument;
int g_forgetfulAccepts = 0;

// A handler for one made-up document that accepts its reference only a set number of times and
// then refuses it, so that tests can see what happens when a source that was found once can't be
// opened again.
ComponentResult ForgetfulDispatch(ComponentParameters* p, void*) {
    switch (p->what) {
    case ComponentRequestOpen:
    case ComponentRequestClose:
    case DataHandlerRequestUseDataRef:
        return 0;
    case DataHandlerRequestCanUseDataRef: {
        const auto ref = FromParameterSlot<Handle>(p->params[0]);
        // The text has nine characters, so comparing ten bytes takes in the closing 0: a longer
        // name such as "tdoc:page2" doesn't match, while extensions after the 0 do no harm.
        const bool ours = HandleGetSize(ref) >= 10 && std::memcmp(*ref, "tdoc:page", 10) == 0;
        const bool accepts = ours && g_forgetfulAccepts > 0;
        // Only an accepted query uses up the allowance; queries about other references leave it
        // alone. With an allowance of 1 the first query succeeds and the next is refused.
        if (accepts) --g_forgetfulAccepts;
        *FromParameterSlot<uint8_t*>(p->params[1]) = accepts ? 1 : 0;
        return 0;
    }
    case DataHandlerRequestGetDataSize64:
        *FromParameterSlot<int64_t*>(p->params[0]) = static_cast<int64_t>(g_forgetfulDocument.size());
        return 0;
    case DataHandlerRequestReadAt64: {
        auto* destination = FromParameterSlot<uint8_t*>(p->params[0]);
        const int64_t offset = *FromParameterSlot<const int64_t*>(p->params[1]);
        const auto size = static_cast<uint32_t>(p->params[2]);
        // A read that would pass the end fails as a whole and copies nothing. One that ends
        // exactly at the end is allowed.
        if (offset < 0 || offset + size > static_cast<int64_t>(g_forgetfulDocument.size())) return ErrEndOfFile;
        std::memcpy(destination, g_forgetfulDocument.data() + offset, size);
        return 0;
    }
    default:
        return ErrUnimplementedSelector;
    }
}

}  // namespace

void RegisterProbeImporter() {
    static Component registered = Component::None;
    // Registers once and does nothing on later calls, unless the host no longer knows the
    // component, in which case it is registered again.
    if (registered != Component::None && host::RegistrationOf(registered) != nullptr) return;
    host::ComponentRegistration r;
    r.description = {kMovieImporterType, FourCharCode("prob"), FourCharCode("test"), 0, 0};
    r.name = "Recording importer";
    r.entry = &ProbeDispatch;
    registered = host::RegisterComponent(r);
    ASSERT_NE(registered, Component::None);
}

ProbeRecord& Probe() { return g_probe; }
void ProbeTakesEverything(bool take) { g_probeTakesEverything = take; }
// This takes effect at the next import, which copies the count. Both values stay until the next
// call, so a test that sets them has to put them back to 0.
void ProbeNeedsIdle(int idles, ComponentResult result) {
    g_probeIdles = idles;
    g_probeIdleResult = result;
}

void RegisterForgetfulHandler(const std::string& document, int accepts) {
    static Component registered = Component::None;
    // The document and the allowance are replaced on every call, before the early return, so each
    // test starts with its own even when the handler is already registered.
    g_forgetfulDocument = document;
    g_forgetfulAccepts = accepts;
    if (registered != Component::None && host::RegistrationOf(registered) != nullptr) return;
    host::ComponentRegistration r;
    r.description = {kDataHandlerType, kDataRefUrl, FourCharCode("test"), 0, 0};
    r.name = "Forgetful data handler";
    r.entry = &ForgetfulDispatch;
    registered = host::RegisterComponent(r);
    ASSERT_NE(registered, Component::None);
}

}  // namespace embedtest
