// The texts of a property list's leaf elements read as values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// An integer: optional XML white space around an optional sign and decimal
// digits, or "0x" and hexadecimal digits; within 64 signed bits.
bool ParsePlistInteger(const std::string& text, int64_t* out);
// A real: optional white space around a decimal number with an optional
// sign and exponent, or "inf", "infinity", "nan" in any case.
bool ParsePlistReal(const std::string& text, double* out);
// Base64 with white space anywhere; a last group of two or three
// characters is padded with "=" to four.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>* out);
// "YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z" (UTC), as seconds since 2001-01-01.
bool ParsePlistDate(const std::string& text, int64_t* outSecondsSince2001);

}  // namespace host
