#include "datafile.h"

#include <sys/stat.h>

namespace {

// The shortest data file holds bytes 0 to 18; byte 18 itself is never used.
constexpr std::size_t shortestfile = 19;
constexpr std::size_t yearlowoffset = 12;
constexpr std::size_t yearhighoffset = 13;
constexpr std::size_t flagoffset = 17;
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
    // Static, not on the stack: a platform with a small stack may still
    // choose a large chunk.
    static unsigned char chunk[scanchunk];
    unsigned char lastbytes[2] = {0, 0}; // [0] the most recent byte, [1] the one before
    int kept = 0;                        // how many of lastbytes came from the file: 0, 1 or 2
    std::size_t got = 0;
    do {
        got = std::fread(chunk, 1, scanchunk, datfil);
        // Only a chunk's last two bytes can be among the file's last two.
        for (std::size_t i = got > 2 ? got - 2 : 0; i < got; ++i) {
            lastbytes[1] = lastbytes[0];
            lastbytes[0] = chunk[i];
            kept = kept < 2 ? kept + 1 : 2;
        }
        // A short chunk is the end of the file: reading on would wait for a
        // second end of file on a terminal, or take bytes that follow it.
    } while (got == scanchunk && std::feof(datfil) == 0);
    if (std::ferror(datfil) != 0)
        return readfailed;
    // A run too short to hold a last year is taken to end where it starts.
    info.lastyear = kept == 2 ? yearfrom(lastbytes[1], lastbytes[0]) : info.year;
    return readok;
}

} // namespace

yearoutcome readyears(std::FILE *datfil, yearinfo &info)
{
    unsigned char head[shortestfile];
    if (std::fread(head, 1, shortestfile, datfil) != shortestfile)
        return std::ferror(datfil) != 0 ? readfailed : notdatafile;
    info.year = yearfrom(head[yearlowoffset], head[yearhighoffset]);
    info.multi = (head[flagoffset] & multibit) != 0 ? 1 : 0;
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
        // and a single-year file is read no further than byte 18. Should
        // that fail, the stream stays buffered and reads the same bytes.
        static_cast<void>(std::setvbuf(datfil, nullptr, _IONBF, 0));
        outcome = readyears(datfil, info);
    }
    // Closing a stream that was only read cannot lose anything.
    static_cast<void>(std::fclose(datfil));
    return outcome;
}
