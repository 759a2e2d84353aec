// Reading the year fields of a Stars! data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct yearinfo {
    std::int16_t year;     // the only year, or the first of a run
    int multi;             // 1 when the file records a run of years
    std::int16_t lastyear; // the last year of a run; set only when multi is 1
};

enum yearoutcome { readok, openfailed, notdatafile, readfailed };

// Bytes the trailing scan reads at a time, set by the build (KALVEX_SCAN_CHUNK):
// large where memory is plentiful, small where a program has 64 KiB in all.
// What the command prints does not depend on it.
inline constexpr std::size_t scanchunk = KALVEX_SCAN_CHUNK;

// File names as the system spells them: Windows names are UTF-16, so that
// every name that exists can be opened.
#ifdef _WIN32
using filechar = wchar_t;
#else
using filechar = char;
#endif

// Opens the named file read-only and reads it in one forward pass.
yearoutcome readyears(const filechar *name, yearinfo &info);

// The same pass over a stream that is already open; the caller closes it.
yearoutcome readyears(std::FILE *datfil, yearinfo &info);
