// Tests that check our output with an outside tool (a reference decoder, an
// independent rasteriser, a format converter). scripts/setup.sh and CI
// install every tool they use. Under CI (the CI variable set, as .ci/run and
// CI services do) a missing tool fails the test: a check that quietly does
// not run there guards nothing. On a developer's machine without the tool the
// test is skipped, and says which tool it lacks.
//
//   TEST(Something, MatchesTheReferenceDecoder) {
//       VMK_REQUIRE_TOOL("mpg123");
//       ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace testsupport {

// Whether a program of this name is on the PATH and runs.
inline bool ToolAvailable(const std::string& tool) {
    static std::map<std::string, bool> known;
    auto found = known.find(tool);
    if (found != known.end()) return found->second;
    // The name is the test's own constant; quoted for the shell all the same.
    const std::string command = "command -v '" + tool + "' > /dev/null 2>&1";
    const bool available = std::system(command.c_str()) == 0;
    known[tool] = available;
    return available;
}

// Whether this run is CI's: the CI variable is set to anything but "" or
// "false" or "0".
inline bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

}  // namespace testsupport

// Fails the test under CI, and skips it elsewhere, when the outside tool is
// missing. Use at the top of the test body or SetUp.
#define VMK_REQUIRE_TOOL(tool)                                                                         \
    do {                                                                                               \
        if (!::testsupport::ToolAvailable(tool)) {                                                     \
            if (::testsupport::RunningUnderCi())                                                       \
                FAIL() << (tool) << " is not installed (scripts/setup.sh installs it)";                \
            GTEST_SKIP() << (tool) << " is not installed (scripts/setup.sh installs it)";              \
        }                                                                                              \
    } while (0)
