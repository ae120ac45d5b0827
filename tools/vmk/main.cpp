// vmk: the command-line front of the component library. It loads the
// library, registers its components through the library's registration
// entry and drives them through the framework's own paths.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/component_registry.h"
#include "tools/vmk/commands.h"

namespace {

// Usage strings are padded to 48 columns so that the summaries line up; a longer one pushes its
// summary right.
void PrintUsage(FILE* to) {
    std::fprintf(to, "usage: vmk [--library PATH] COMMAND [ARGS]\n\ncommands:\n");
    for (const vmk::Command& c : vmk::Commands()) std::fprintf(to, "  %-48s %s\n", c.usage, c.summary);
    std::fprintf(to, "\nThe library is %s unless --library or VMK_LIBRARY names another.\n", VMK_DEFAULT_LIBRARY);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string library = VMK_DEFAULT_LIBRARY;
    // A variable that is set but empty counts as unset. The --library option below is applied
    // later and so wins over it.
    if (const char* env = std::getenv("VMK_LIBRARY"); env != nullptr && *env != 0) library = env;
    // Recognised only as the first argument. Without a path after it, it stays in the list and is
    // reported as an unknown command.
    if (args.size() >= 2 && args[0] == "--library") {
        library = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Running with no arguments is a usage error (stderr, status 2), while asking for help
        // succeeds on stdout.
        PrintUsage(args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const vmk::Command* command = nullptr;
    for (const vmk::Command& c : vmk::Commands()) {
        if (args[0] == c.name) command = &c;
    }
    if (command == nullptr) {
        std::fprintf(stderr, "vmk: unknown command '%s'\n", args[0].c_str());
        PrintUsage(stderr);
        return 2;
    }
    std::string error;
    // Loaded only once the command name is known, so help and misspelt names are answered without
    // a library.
    if (host::LoadComponentLibrary(library, &error) != 0) {
        std::fprintf(stderr, "vmk: cannot load the component library %s: %s\n", library.c_str(), error.c_str());
        return 1;
    }
    args.erase(args.begin());
    return command->run(args);
}
