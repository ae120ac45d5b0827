// The text vmk import prints for a movie: its tracks with their media,
// time scales, durations, sample counts and sound descriptions, then the
// movie's user data and metadata.
#pragma once

#include <string>

#include "platform/movies.h"

namespace vmk {

std::string DescribeMovie(Movie movie);

// Text of a user-data or metadata value as UTF-8: Latin-1 user data, and
// metadata of data type 1 (UTF-8) or 2 (UTF-16 big-endian).
std::string Latin1ToUtf8(const std::string& latin1);
std::string Utf16BigEndianToUtf8(const std::string& bytes);

}  // namespace vmk
