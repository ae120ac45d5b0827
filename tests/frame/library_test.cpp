// The component library as the framework sees it: loaded from its file,
// registered through its registration entry, reached only through the
// exported entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "frame/frame_values.h"
#include "host/component_registry.h"

namespace {

const char* const kDeclaredExports[] = {
#include "exported_entry_points.inc"
};

void LoadLibraryOnce() {
    // The static initialiser runs once in the process, so the library is loaded and registered
    // once however many tests call this. The lambda returns a value, so it notes the failure and
    // goes on to return the code, which the check below repeats for each caller.
    static OSErr loaded = [] {
        std::string error;
        OSErr e = host::LoadComponentLibrary(VMK_LIBRARY_PATH, &error);
        if (e != 0) ADD_FAILURE() << error;
        return e;
    }();
    ASSERT_EQ(loaded, 0);
}

std::set<std::string> DynamicCodeSymbols(const std::string& path) {
    std::set<std::string> names;
    std::string command = std::string(VMK_NM) + " -D --defined-only " + path;
    FILE* pipe = popen(command.c_str(), "r");
    // If nm can't be started the set stays empty, and the comparison with the declared names then
    // fails.
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char type = 0;
        char name[900];
        unsigned long long address = 0;
        // Takes a line only with all three fields, address, type letter and name, and keeps strong
        // and weak code symbols. The width 899 leaves room in name for the final zero.
        if (std::sscanf(line, "%llx %c %899s", &address, &type, name) == 3 && (type == 'T' || type == 'W')) {
            names.insert(name);
        }
    }
    pclose(pipe);
    return names;
}

TEST(ComponentLibrary, ExportsExactlyItsEntryPointsAndTheRegistrationEntry) {
    std::set<std::string> declared(std::begin(kDeclaredExports), std::end(kDeclaredExports));
    // Comparing whole sets catches both an export that was not declared and a declared one that is
    // absent.
    EXPECT_EQ(DynamicCodeSymbols(VMK_LIBRARY_PATH), declared);
    EXPECT_EQ(declared.count("NINI_Proc"), 1u);
    for (const std::string& name : declared) {
        if (name == "NINI_Proc") continue;
        bool known = false;
        for (const auto& row : frame::kComponentFrameValues) known = known || row.entryPoint == name;
        EXPECT_TRUE(known) << name << " is not the entry point of a component";
    }
}

// The names nm lists for a file with the given options, one a line.
std::set<std::string> SymbolNames(const std::string& options, const std::string& path) {
    std::set<std::string> names;
    std::string command = std::string(VMK_NM) + " " + options + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        const size_t end = text.find_last_not_of("\r\n");
        // Only the last field is taken, so lines for undefined symbols, which have no address,
        // work too.
        const size_t start = text.find_last_of(' ', end);
        // With no space in the line, start is npos and start + 1 wraps to 0, so the length comes
        // out as end + 1, the whole line without its line break.
        names.insert(text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1)));
    }
    pclose(pipe);
    return names;
}

bool AnyStartsWith(const std::set<std::string>& names, const std::string& prefix) {
    for (const std::string& n : names) {
        // Searching backwards from position 0 can match only at the start of the name.
        if (n.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The component frame is compiled once, into the framework stand-in: the
// component library calls it there and holds no copy of its own, so one
// frame lives in a process.
TEST(ComponentLibrary, UsesTheOneComponentFrameOfTheFrameworkStandIn) {
    // The mangled name stops before the parameter types, so the check holds whatever the
    // function's parameters are.
    const std::string dispatch = "_ZN5frame13FrameDispatch";
    // Without -D nm reads the full symbol table, so a copy that is compiled in but not exported
    // would be found as well.
    EXPECT_FALSE(AnyStartsWith(SymbolNames("--defined-only", VMK_LIBRARY_PATH), dispatch));
    EXPECT_TRUE(AnyStartsWith(SymbolNames("-D --undefined-only", VMK_LIBRARY_PATH), dispatch));
    EXPECT_TRUE(AnyStartsWith(SymbolNames("-D --defined-only", VMK_HOST_LIBRARY_PATH), dispatch));
}

TEST(ComponentLibrary, RegistersEveryComponentItExports) {
    LoadLibraryOnce();
    std::set<std::string> registered;
    for (Component c : host::RegisteredComponents()) {
        const host::ComponentRegistration* r = host::RegistrationOf(c);
        // The registry may also hold components without an entry symbol; those are passed over.
        if (!r->entrySymbol.empty()) registered.insert(r->entrySymbol);
    }
    for (const char* name : kDeclaredExports) {
        if (std::string(name) == "NINI_Proc") continue;
        EXPECT_EQ(registered.count(name), 1u) << name;
    }
    EXPECT_EQ(host::LastRegistrationResult(), 0);
}

TEST(ComponentLibrary, RegistrationEntryAnswersZeroEvenWhenRegistrationFails) {
    LoadLibraryOnce();
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the load above
    // must come first. It also adds a reference, which dlclose gives back without unloading the
    // library.
    void* module = dlopen(VMK_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<int16_t (*)()>(dlsym(module, "NINI_Proc"));
    ASSERT_NE(entry, nullptr);
    host::SetCurrentResourceFile(0);   // no resource file: registration fails
    EXPECT_EQ(entry(), 0);
    // The entry's own answer hides the failure, so it has to be read from the host.
    EXPECT_NE(host::LastRegistrationResult(), 0);
    dlclose(module);
}

class Spotlist : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLibraryOnce();
        ASSERT_EQ(ComponentOpenDefaultOut(FourCharCode("spot"), FourCharCode("list"), &instance_), 0);
    }
    void TearDown() override { EXPECT_EQ(ComponentClose(instance_), 0); }
    ComponentInstance instance_{};
};

TEST_F(Spotlist, KeepsNoStorageAndAnswersItsVersion) {
    EXPECT_EQ(ComponentGetStorage(instance_), nullptr);
    EXPECT_EQ(ComponentGetVersion(instance_), 0x0001000A);
}

TEST_F(Spotlist, CanDoOnlyOpenCloseCanDoAndVersion) {
    const struct {
        int16_t selector;
        int32_t canDo;
    } cases[] = {{-1, 1}, {-2, 1}, {-3, 1}, {-4, 1}, {-5, 0}, {-6, 0}, {-7, 0}, {0, 0}, {0x80, 0}, {0x200, 0}};
    for (const auto& c : cases) EXPECT_EQ(ComponentCanDo(instance_, c.selector), c.canDo) << c.selector;
}

TEST_F(Spotlist, RefusesEverythingElse) {
    // The list takes in both ends of some ranges, such as 0x7F next to 0x80, and the largest
    // positive selector, 0x7FFF.
    for (int16_t selector : {int16_t{-5}, int16_t{-6}, int16_t{-7}, int16_t{0}, int16_t{1}, int16_t{0x7F},
                             int16_t{0x80}, int16_t{0x200}, int16_t{0x7FFF}}) {
        EXPECT_EQ(ComponentSendRequest(instance_, selector), ErrUnimplementedSelector) << selector;
    }
}

}  // namespace
