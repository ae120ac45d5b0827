// The texts of a property list's leaf elements read as values.
#include "host/property_list_values.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace host {
namespace {

// Turns the text inside property list leaf elements into integers, reals, bytes and dates;
// Reader::Value calls one parser for each element kind and treats false as a malformed document.
// The number and date parsers trim surrounding blanks first, require the whole remaining text to
// be used, and store a result only on success. DecodeBase64 instead skips blanks wherever they
// stand and appends as it goes, so its output may hold some bytes after a failure. No state is
// shared between calls.
bool XmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string Trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && XmlBlank(text[begin])) ++begin;
    while (end > begin && XmlBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Takes exactly `count` digits with no sign or blank, and leaves `out` alone on failure.
bool Digits(const std::string& s, size_t at, size_t count, int* out) {
    if (at + count > s.size()) return false;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    *out = value;
    return true;
}

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Counts years from March, which puts the leap day last. For 1970-01-01 this gives y = 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The month indexes the table, so it must already be known to be 1 to 12.
int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool ParsePlistInteger(const std::string& text, int64_t* out) {
    const std::string s = Trimmed(text);
    // A bare "0x" is too short for this branch and fails as a decimal, since parsing stops at the
    // x. A signed hexadecimal text fails the same way.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        uint64_t value = 0;
        const auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), value, 16);
        // Parsed unsigned, then limited to 0x7FFFFFFFFFFFFFFF so that the cast cannot turn
        // negative.
        if (ec != std::errc{} || end != s.data() + s.size() || value > uint64_t{INT64_MAX}) return false;
        *out = static_cast<int64_t>(value);
        return true;
    }
    size_t at = 0;
    if (!s.empty() && s[0] == '+') at = 1;
    // from_chars takes a '-' itself but no '+', and a sign only once.
    if (at == 1 && s.size() > 1 && s[1] == '-') return false;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data() + at, s.data() + s.size(), value, 10);
    // Comparing `end` rejects trailing text such as "12a"; a value beyond 64 bits comes back as an
    // error code.
    if (ec != std::errc{} || end != s.data() + s.size() || s.size() == at) return false;
    *out = value;
    return true;
}

bool ParsePlistReal(const std::string& text, double* out) {
    const std::string s = Trimmed(text);
    size_t at = 0;
    if (!s.empty() && s[0] == '+') at = 1;
    if (at == 1 && s.size() > 1 && s[1] == '-') return false;
    double value = 0;
    // from_chars ignores the locale, so the decimal separator is a point everywhere.
    const auto [end, ec] =
        std::from_chars(s.data() + at, s.data() + s.size(), value, std::chars_format::general);
    // Out of range: from_chars leaves the value; a decimal text beyond the
    // largest double reads as infinity, one below the least as 0.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        const char* e = std::strpbrk(s.c_str(), "eE");
        const bool negativeExponent = e != nullptr && e[1] == '-';
        const bool negative = s[at] == '-';
        value = negativeExponent ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (ec != std::errc{} || end != s.data() + s.size() || s.size() == at) {
        return false;
    }
    *out = value;
    return true;
}

bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out) {
    uint32_t bits = 0;
    int count = 0;      // characters of the current group
    int padding = 0;
    for (char c : text) {
        if (XmlBlank(c)) continue;
        if (c == '=') {
            // Padding ends the text: only after two or three characters of a group.
            if (count + padding < 2) return false;
            ++padding;
            if (count + padding > 4) return false;
            continue;
        }
        const int v = Base64Value(c);
        if (v < 0 || padding > 0) return false;
        // Six bits join per character, so a full group holds 24 bits: "TWFu" gives the bytes 77,
        // 97, 110.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++count == 4) {
            out->push_back(static_cast<uint8_t>(bits >> 16));
            out->push_back(static_cast<uint8_t>(bits >> 8));
            out->push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // A last group of two or three characters must be padded to four.
    if (count > 0 && count + padding != 4) return false;
    // Two characters carry 12 bits, of which the low 4 are dropped: "QQ==" gives 1040 >> 4 = 65.
    if (count == 2) {
        out->push_back(static_cast<uint8_t>(bits >> 4));
    } else if (count == 3) {
        // Three characters carry 18 bits: two bytes, with the low 2 bits dropped.
        out->push_back(static_cast<uint8_t>(bits >> 10));
        out->push_back(static_cast<uint8_t>(bits >> 2));
    }
    return true;
}

bool ParsePlistDate(const std::string& text, int64_t* outSecondsSince2001) {
    const std::string s = Trimmed(text);
    if (s.empty() || s.back() != 'Z') return false;
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    size_t at = 0;
    if (!Digits(s, 0, 4, &year)) return false;
    at = 4;
    // Each later field is there only when the one before it is.
    struct Field {
        char separator;
        int* value;
    } fields[] = {{'-', &month}, {'-', &day}, {'T', &hour}, {':', &minute}, {':', &second}};
    for (const Field& f : fields) {
        // Stops at the closing Z, so "2001-02Z" is complete and means the first of February at
        // midnight.
        if (at >= s.size() - 1 || s[at] != f.separator) break;
        if (!Digits(s, at + 1, 2, f.value)) return false;
        at += 3;
    }
    // Anything left between the last field read and the Z makes the date malformed.
    if (at != s.size() - 1) return false;
    // The month is tested before DaysInMonth uses it. A second of 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    // Dates before 2001 give negative results; 2001-01-02T00:00:01Z gives 1 * 86400 + 1 = 86401.
    const int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(2001, 1, 1);
    *outSecondsSince2001 = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace host
