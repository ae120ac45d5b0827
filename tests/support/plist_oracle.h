// Python's plistlib as an independent reader of XML property lists: the
// tree it reads from a document, written in the text host::ObjectAsText
// writes, so that a test compares that text with ours. Tests that use it
// start with VMK_REQUIRE_TOOL("python3").
//
//   const std::vector<std::string> theirs = testsupport::PlistlibAnswers({document});
//   EXPECT_EQ(host::ObjectAsText(ourRoot), theirs.at(0));
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace testsupport {

// The text host::ObjectAsText writes for a tree, as Python's plistlib
// reads the same document.
inline constexpr const char* kPlistlibCanonical = R"PY(
import datetime, plistlib, struct, sys

def quoted(b):
    out = '"'
    for c in b:
        if c in (0x22, 0x5c):
            out += '\\' + chr(c)
        elif c < 0x20 or c >= 0x7f:
            out += '\\x%02x' % c
        else:
            out += chr(c)
    return out + '"'

def canonical(v):
    if isinstance(v, bool):
        return 'true' if v else 'false'
    if isinstance(v, int):
        return 'i:%d' % v
    if isinstance(v, float):
        return 'r:' + struct.pack('>d', v).hex()
    if isinstance(v, str):
        return quoted(v.encode('utf-8'))
    if isinstance(v, bytes):
        return 'd:' + v.hex()
    if isinstance(v, datetime.datetime):
        since = v.replace(tzinfo=None) - datetime.datetime(2001, 1, 1)
        return 't:%d' % (since.days * 86400 + since.seconds)
    if isinstance(v, list):
        return '[' + ','.join(canonical(x) for x in v) + ']'
    if isinstance(v, dict):
        keys = sorted(v, key=lambda k: k.encode('utf-8'))
        return '{' + ','.join(quoted(k.encode('utf-8')) + ':' + canonical(v[k]) for k in keys) + '}'
    raise TypeError(type(v))

for path in sys.argv[1:]:
    try:
        with open(path, 'rb') as f:
            print(canonical(plistlib.loads(f.read(), fmt=plistlib.FMT_XML)))
    except Exception:
        print('ERROR')
)PY";

// One line per document, "ERROR" for one plistlib refuses; empty when
// python3 could not be run.
inline std::vector<std::string> PlistlibAnswers(const std::vector<std::string>& documents) {
    ScratchFolder folder("plist_oracle");
    if (!folder.Made()) return {};
    const std::string script = folder.Path("canonical.py");
    const size_t scriptLength = std::strlen(kPlistlibCanonical);
    WriteFile(script, std::vector<uint8_t>(kPlistlibCanonical, kPlistlibCanonical + scriptLength));
    // The paths are our own scratch names; quoted for the shell all the same.
    std::string command = "python3 '" + script + "'";
    for (size_t i = 0; i < documents.size(); ++i) {
        const std::string path = folder.Path("doc" + std::to_string(i) + ".plist");
        WriteFile(path, std::vector<uint8_t>(documents[i].begin(), documents[i].end()));
        command += " '" + path + "'";
    }
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(pipe);
    return lines;
}

}  // namespace testsupport
