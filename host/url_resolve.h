// Resolution of a URL reference against a base URL (RFC 3986, section 5.2),
// as the data handlers answer it.
#pragma once

#include <string>

namespace host {

// The target URI of `reference` resolved against the absolute `base`:
// scheme, authority, path (with dot segments removed), query and fragment
// taken from the reference or the base by the standard's rules. A reference
// with a scheme or an authority of its own is a whole URL and is taken as
// written (its path keeps any dot segments), as common URL libraries do.
std::string ResolveUrlReference(const std::string& base, const std::string& reference);

// The file URL of an absolute path: "file://" + the path.
std::string FileUrlFromPath(const std::string& absolutePath);

}  // namespace host
