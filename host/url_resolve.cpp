// RFC 3986 reference resolution (section 5.2): the reference is split into
// its five components, the target is built from the reference's and the
// base's components, and dot segments are removed from its path.
#include "host/url_resolve.h"

#include <cctype>
#include <string>

namespace host {
namespace {

// Resolves a URL reference against a base by splitting both texts into UrlParts, choosing each
// component for a third UrlParts, and joining that into text. Each has flag records that its
// delimiter was seen, so an empty component stays distinct from an absent one: "a?" keeps its
// question mark and "a" gains none. Merge and RemoveDotSegments work on paths alone, merging first
// so that dots in the reference can climb the base's directories.
struct UrlParts {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

// Splits by the regular expression of the standard's appendix B.
UrlParts Split(const std::string& s) {
    UrlParts u;
    size_t i = 0;
    // A scheme: a letter, then letters, digits, '+', '-', '.', ended by ':'.
    if (!s.empty() && std::isalpha(static_cast<unsigned char>(s[0]))) {
        // Unless a colon ends this run, i stays 0 and the text is read again from its start:
        // "a/b:c" stops at the slash and becomes a path.
        size_t j = 1;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '+' || s[j] == '-' ||
                                s[j] == '.')) {
            ++j;
        }
        if (j < s.size() && s[j] == ':') {
            u.hasScheme = true;
            u.scheme = s.substr(0, j);
            i = j + 1;
        }
    }
    // i may equal s.size() here, as after "x:"; compare accepts that position and finds no match.
    if (s.compare(i, 2, "//") == 0) {
        const size_t end = s.find_first_of("/?#", i + 2);
        u.hasAuthority = true;
        u.authority = s.substr(i + 2, (end == std::string::npos ? s.size() : end) - (i + 2));
        i = end == std::string::npos ? s.size() : end;
    }
    const size_t pathEnd = s.find_first_of("?#", i);
    u.path = s.substr(i, (pathEnd == std::string::npos ? s.size() : pathEnd) - i);
    i = pathEnd == std::string::npos ? s.size() : pathEnd;
    if (i < s.size() && s[i] == '?') {
        const size_t end = s.find('#', i);
        u.hasQuery = true;
        u.query = s.substr(i + 1, (end == std::string::npos ? s.size() : end) - (i + 1));
        i = end == std::string::npos ? s.size() : end;
    }
    if (i < s.size() && s[i] == '#') {
        u.hasFragment = true;
        u.fragment = s.substr(i + 1);
    }
    return u;
}

// Section 5.2.4.
std::string RemoveDotSegments(std::string in) {
    // Segments move from the front of in to the end of out. For "/a/b/../c", out grows to "/a/b",
    // "/../c" becomes "/c" and cuts out back to "/a", and the result is "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            // Two characters go, not three, because the second slash must begin the next segment.
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            const size_t last = out.rfind('/');
            // With no slash left in out, all of it is erased, so surplus ".." segments stop at the
            // root.
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // A leading slash belongs to its segment. Searching from 0 would find that slash, give
            // n = 0 and loop forever.
            const size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            const size_t n = next == std::string::npos ? in.size() : next;
            out += in.substr(0, n);
            in.erase(0, n);
        }
    }
    return out;
}

// Section 5.2.3.
std::string Merge(const UrlParts& base, const std::string& path) {
    if (base.hasAuthority && base.path.empty()) return "/" + path;
    const size_t last = base.path.rfind('/');
    // Everything after the base's last slash is replaced: "/a/b" with "c" gives "/a/c".
    return last == std::string::npos ? path : base.path.substr(0, last + 1) + path;
}

// Section 5.3.
std::string Recompose(const UrlParts& u) {
    std::string s;
    if (u.hasScheme) s += u.scheme + ":";
    if (u.hasAuthority) s += "//" + u.authority;
    s += u.path;
    if (u.hasQuery) s += "?" + u.query;
    if (u.hasFragment) s += "#" + u.fragment;
    return s;
}

}  // namespace

std::string ResolveUrlReference(const std::string& baseText, const std::string& reference) {
    const UrlParts r = Split(reference);
    const UrlParts base = Split(baseText);
    UrlParts t;
    // A reference that names its own scheme or host is a whole URL: it is
    // taken as written, its path untouched.
    if (r.hasScheme) return reference;
    {
        if (r.hasAuthority) {
            t = r;
        } else {
            // An empty path means the same document: "?y" keeps the base path and replaces its
            // query, while "#z" keeps both.
            if (r.path.empty()) {
                t.path = base.path;
                t.hasQuery = r.hasQuery || base.hasQuery;
                t.query = r.hasQuery ? r.query : base.query;
            } else {
                t.path = RemoveDotSegments(r.path[0] == '/' ? r.path : Merge(base, r.path));
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = base.hasAuthority;
            t.authority = base.authority;
        }
        t.hasScheme = base.hasScheme;
        t.scheme = base.scheme;
    }
    // The base's fragment is never inherited, even for an empty reference.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return Recompose(t);
}

std::string FileUrlFromPath(const std::string& absolutePath) { return "file://" + absolutePath; }

}  // namespace host
