#include "datafile.h"

#include <sys/stat.h>

namespace {

// A data file holds at least bytes 0 to 18; byte 18 itself is never used.
constexpr std::size_t headersize = 19;
constexpr std::size_t yearlow = 12;
constexpr std::size_t yearhigh = 13;
constexpr std::size_t flagbyte = 17;
constexpr unsigned multibit = 0x04;

// Years are 2400 plus a 16-bit offset, wrapping modulo 2^16 into a signed
// 16-bit value; computed wide first so that no arithmetic overflows.
std::int16_t yearfrom(unsigned low, unsigned high)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low + 256 * high + 2400));
}

std::FILE *openbinary(const filechar *name)
{
#ifdef _WIN32
    return _wfopen(name, L"rb");
#else
    return std::fopen(name, "rb");
#endif
}

bool isdirectory(std::FILE *datfil)
{
    struct stat st {};
    return fstat(fileno(datfil), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads to the end of the stream, keeping only its final two bytes.
yearoutcome readlastyear(std::FILE *datfil, yearinfo &info)
{
    // Whole chunks are read; only the last one or two bytes of each matter.
    unsigned char chunk[1 << 16];
    unsigned char lastbytes[2] = {0, 0}; // [0] the most recent byte, [1] the one before
    int filled = 0;
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, datfil)) > 0) {
        if (got >= 2) {
            lastbytes[1] = chunk[got - 2];
            filled = 2;
        } else {
            lastbytes[1] = lastbytes[0];
            filled = filled < 2 ? filled + 1 : 2;
        }
        lastbytes[0] = chunk[got - 1];
    }
    if (std::ferror(datfil) != 0)
        return readfailed;
    // A run too short to hold a last year is taken to end where it starts.
    info.lastyear = filled == 2 ? yearfrom(lastbytes[1], lastbytes[0]) : info.year;
    return readok;
}

} // namespace

yearoutcome readyears(std::FILE *datfil, yearinfo &info)
{
    unsigned char header[headersize];
    if (std::fread(header, 1, headersize, datfil) != headersize)
        return std::ferror(datfil) != 0 ? readfailed : notdatafile;
    info.year = yearfrom(header[yearlow], header[yearhigh]);
    info.multi = (header[flagbyte] & multibit) != 0 ? 1 : 0;
    return info.multi != 0 ? readlastyear(datfil, info) : readok;
}

yearoutcome readyears(const filechar *name, yearinfo &info)
{
    std::FILE *datfil = openbinary(name);
    if (datfil == nullptr)
        return openfailed;
    // Some systems open a directory for reading; it is still no file.
    yearoutcome outcome = openfailed;
    if (!isdirectory(datfil)) {
        // Unbuffered: each read goes straight into the reader's own buffer,
        // and a single-year file is read no further than its header. Should
        // that fail, the stream stays buffered and reads the same bytes.
        static_cast<void>(std::setvbuf(datfil, nullptr, _IONBF, 0));
        outcome = readyears(datfil, info);
    }
    // Closing a stream that was only read cannot lose anything.
    static_cast<void>(std::fclose(datfil));
    return outcome;
}
