// The stand-in data decompressors ('ddec'): 'zlib'.
#pragma once

namespace host {

void RegisterDataDecompressors();

}  // namespace host
