// The commands of the vmk tool. Each takes the arguments after its name and
// answers the process exit status.
#pragma once

#include <string>
#include <vector>

namespace vmk {

struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

// Every command the tool knows, in the order the help lists them.
const std::vector<Command>& Commands();

int RunComponents(const std::vector<std::string>& args);

// A four-character code as text: 'imdc', or 0x6D730055 when it isn't printable.
std::string FourCCText(uint32_t code);

}  // namespace vmk
