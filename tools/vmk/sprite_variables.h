// Track variables of a sprite track as vmk shows them: the variable IDs
// that the samples name, and a printer of those whose value changed since
// the last look.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/components.h"

namespace vmk {

struct VariableWatch {
    std::vector<uint32_t> ids;               // the variables to look at
    std::map<uint32_t, std::string> last;    // what each read as last time
};

// Adds the IDs of the 'strv' and 'flov' atoms of a sample's 'dflt' > 'vars'.
void WatchSampleVariables(const std::vector<uint8_t>& sample, VariableWatch* watch);

// Prints "LABEL: variable ID = TEXT" for every watched variable whose text
// (numbers as the handler writes them) changed, in ID order; a variable
// that has no value is not printed.
void PrintChangedVariables(ComponentInstance spriteHandler, const std::string& label, VariableWatch* watch,
                           FILE* out);

}  // namespace vmk
