// The stand-in framework components: the framework's own components that the
// library opens by type and subtype.
#pragma once

namespace host {

// Registers every stand-in component (the base image decompressor
// 'imdc'/'base', ...). Calling it again registers nothing twice.
void RegisterStandInComponents();

}  // namespace host
