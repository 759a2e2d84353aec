// Helpers for the tests' case tables. Builds small data files laid out like
// real ones: a 2-byte block header, a 16-byte header block holding the year
// at offsets 12-13 and the flags at offset 17, then the body and whatever
// trailer a case needs.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace fixture {

inline constexpr unsigned char runflag = 0x04;

// Bytes 0 to 17, with the year offset as low and high byte.
inline std::string header(unsigned char low, unsigned char high, unsigned char flags)
{
    std::string b = {'\x10', '\x20', 'J', '3', 'J', '3'};
    b.append(6, '\0');
    b += static_cast<char>(low);
    b += static_cast<char>(high);
    b.append(3, '\0');
    b += static_cast<char>(flags);
    return b;
}

// A whole file: header, body bytes, then a footer block whose last two bytes
// hold the given year offset.
inline std::string datafile(std::uint16_t year, unsigned char flags, std::string body, std::uint16_t lastyear)
{
    return header(static_cast<unsigned char>(year & 0xFF), static_cast<unsigned char>(year >> 8), flags) + body +
           std::string{'\x02', '\0'} + static_cast<char>(lastyear & 0xFF) + static_cast<char>(lastyear >> 8);
}

// A run of years whose first year is 2410: header, byte 18, the given
// number of filler bytes, then the last two bytes.
inline std::string runending(std::size_t between, const std::string &last2)
{
    return header(0x0A, 0x00, runflag) + '\x01' + std::string(between, '\x1A') + last2;
}

inline void write(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Names a table's case for gtest after its name field, in the letters and
// digits that gtest allows.
template <class Case>
std::string casename(const testing::TestParamInfo<Case> &p)
{
    std::string n;
    for (const char *s = p.param.name; *s != '\0'; ++s)
        n += std::isalnum(static_cast<unsigned char>(*s)) != 0 ? *s : '_';
    return n;
}

} // namespace fixture
