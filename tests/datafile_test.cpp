/*
 * Checks the outcome and the years that readyears gives, both for a path and for an open stream.
 * Table cases are written to a temporary file and read back by path, while paths that cannot be
 * opened or read and a sparse file cover what a table of bytes cannot. For streams, a source
 * struct feeds stdio through a callback, which lets a test place a read error at a chosen byte or
 * run past 4 GiB without a file. Each test builds its own input and record, so their order does
 * not matter.
 */
#include "datafile.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using fixture::header;
using fixture::runending;

// Only rows with outcome readok have year and multi compared, and lastyear counts only if multi is
// nonzero too. Other rows leave these fields at 0.
struct readcase {
    const char *name;
    std::string bytes;
    yearoutcome outcome;
    int year = 0;
    int multi = 0;
    int lastyear = 0;
};

// The length comes from the literal itself, so zero bytes inside it survive: "\0"_b is one byte
// long, where a plain conversion from const char * would stop at once and give an empty string.
std::string operator""_b(const char *s, std::size_t n)
{
    return {s, n};
}

// Header bytes 0 to 17 of a run-of-years file whose first year is 2410.
const std::string runhead = header(0x0A, 0x00, fixture::runflag);

// The expected year is 2400 plus the offset, low byte first, wrapped to 16 signed bits. Offset
// 0x769F is 30367 and gives 32767; one more gives -32768; 0xFFFF gives 67935 - 65536 = 2399.
const readcase readcases[] = {
    {"empty", "", notdatafile},
    {"eighteen bytes", std::string(18, '\0'), notdatafile},
    {"eighteen bytes with run flag", runhead, notdatafile},
    {"nineteen zero bytes", std::string(19, '\0'), readok, 2400, 0},
    {"offset ten", header(0x0A, 0x00, 0) + "\0"_b, readok, 2410, 0},
    {"offset 256", header(0x00, 0x01, 0) + "\0"_b, readok, 2656, 0},
    {"offset all ones wraps below 2400", header(0xFF, 0xFF, 0) + "\0"_b, readok, 2399, 0},
    {"offset to 32767", header(0x9F, 0x76, 0) + "\0"_b, readok, 32767, 0},
    {"offset to 32768 wraps negative", header(0xA0, 0x76, 0) + "\0"_b, readok, -32768, 0},
    {"single year ignores the tail", header(0x0A, 0, 0) + std::string(5000, '\xFF'), readok, 2410, 0},
    {"flags 0x03 single", header(0, 0, 0x03) + "\0"_b, readok, 2400, 0},
    {"flags 0x08 single", header(0, 0, 0x08) + "\0"_b, readok, 2400, 0},
    {"flags 0xFB single", header(0, 0, 0xFB) + "\0"_b, readok, 2400, 0},
    {"flags 0x05 run", header(0, 0, 0x05) + "\0\x0A\x00"_b, readok, 2400, 1, 2410},
    {"flags 0x0C run", header(0, 0, 0x0C) + "\0\x0A\x00"_b, readok, 2400, 1, 2410},
    {"flags 0xFF run", header(0, 0, 0xFF) + "\0\x0A\x00"_b, readok, 2400, 1, 2410},
    // Byte 18 never counts among the last two; without two bytes after it
    // the run ends in its first year.
    {"run of nineteen bytes", runhead + "\x05"_b, readok, 2410, 1, 2410},
    {"run of twenty bytes", runhead + "\x05\x07"_b, readok, 2410, 1, 2410},
    {"run of twenty-one bytes", runhead + "\x05\x0B\x00"_b, readok, 2410, 1, 2411},
    {"run last two bytes", runending(3000, "\x0F\x00"_b), readok, 2410, 1, 2415},
    {"run last bytes CR LF", runending(10, "\x0D\x0A"_b), readok, 2410, 1, 2400 + 0x0D + 0x0A * 256},
    {"run last year wraps", runending(10, "\xFF\xFF"_b), readok, 2410, 1, 2399},
    // The tail is read in chunks; the last two bytes may straddle them.
    {"run ends one past a chunk", runending(scanchunk - 1, "\x0F\x00"_b), readok, 2410, 1, 2415},
    {"run ends two past a chunk", runending(scanchunk, "\x0F\x00"_b), readok, 2410, 1, 2415},
    {"run ends at a chunk", runending(scanchunk - 2, "\x0F\x00"_b), readok, 2410, 1, 2415},
    {"run ends at a second chunk", runending(2 * scanchunk - 2, "\x0F\x00"_b), readok, 2410, 1, 2415},
    {"real layout single year", fixture::datafile(37, 0, std::string(300, '\x1A'), 37), readok, 2437, 0},
    {"real layout run", fixture::datafile(10, fixture::runflag, std::string(300, '\r'), 37), readok, 2410, 1, 2437},
};

class readerfile : public testing::TestWithParam<readcase> {
  protected:
    // The process id keeps test processes that run side by side from overwriting each other's
    // file. Cases within one process run in turn and can share the name.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kalvex-reader-" + std::to_string(::getpid()) + ".dat");
    void TearDown() override { std::filesystem::remove(path); }
};

TEST_P(readerfile, givesoutcomeandyears)
{
    const readcase &c = GetParam();
    fixture::write(path.string(), c.bytes);
    yearinfo info{};
    // A wrong outcome ends the case here, before years that may never have been set are compared;
    // TearDown still removes the file.
    ASSERT_EQ(readyears(path.string().c_str(), info), c.outcome);
    if (c.outcome != readok)
        return;
    EXPECT_EQ(info.year, c.year);
    EXPECT_EQ(info.multi, c.multi);
    if (c.multi != 0) {
        EXPECT_EQ(info.lastyear, c.lastyear);
    }
}

// Failures name the case rather than dump its bytes.
void PrintTo(const readcase &c, std::ostream *os)
{
    *os << c.name;
}

// The case names become test names, which must be unique: two that differ only in blanks or
// punctuation would both turn into the same underscores.
INSTANTIATE_TEST_SUITE_P(bytes, readerfile, testing::ValuesIn(readcases), fixture::casename<readcase>);

TEST(readeropen, missingfileanddirectoryfailtoopen)
{
    yearinfo info{};
    info.year = 7;
    EXPECT_EQ(readyears("/nonexistent/kalvex/game.m1", info), openfailed);
    // On Linux fopen can open a directory for reading and only the read fails, yet the outcome
    // expected here is openfailed, not readfailed.
    EXPECT_EQ(readyears(std::filesystem::temp_directory_path().string().c_str(), info), openfailed);
    EXPECT_EQ(info.year, 7) << "a failed open leaves the record untouched";
}

TEST(readeropen, runpastfourgibibytesondisk)
{
    // A sparse file, so that it costs no disk: its last year lies past 2^32,
    // where a 32-bit offset would wrap.
    const auto path = std::filesystem::temp_directory_path() / ("kalvex-sparse-" + std::to_string(::getpid()) + ".h1");
    const std::string head = header(0x0A, 0x00, fixture::runflag) + "\x01"_b;
    // Cut to 32 bits this offset would be 5, inside the header. The gap before it reads as zero
    // bytes.
    const off_t lastpair = (off_t{1} << 32) + 5;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool written = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                         ::pwrite(fd, "\x0F\x00", 2, lastpair) == 2;
    ::close(fd);
    yearinfo info{};
    // The file is removed before any assertion can leave the test. The readfailed used when
    // writing failed is never compared, since ASSERT_TRUE(written) returns first.
    const yearoutcome outcome = written ? readyears(path.c_str(), info) : readfailed;
    std::filesystem::remove(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(outcome, readok);
    EXPECT_EQ(info.lastyear, 2415);
}

TEST(readeropen, ioerrorisnotendoffile)
{
    // Reading a process's own memory from address 0 fails with an I/O error.
    yearinfo info{};
    EXPECT_EQ(readyears("/proc/self/mem", info), readfailed);
}

// A stream made on the fly: its head, then a run of zero bytes, then its
// tail; at the end it either ends or fails.
struct source {
    std::string head;
    std::uint64_t zeros = 0;
    std::string tail;
    bool fails = false;
    // Bytes handed out so far, which is also the position in the whole stream.
    std::uint64_t at = 0;
};

// One call serves one part only, so it may return fewer bytes than asked at the end of head or
// zeros; stdio then calls again. Returning 0 means end of file and -1 an error.
ssize_t readsource(void *cookie, char *buf, std::size_t size)
{
    auto &s = *static_cast<source *>(cookie);
    const std::uint64_t tailstart = s.head.size() + s.zeros;
    std::size_t n = 0;
    if (s.at < s.head.size()) {
        n = s.head.copy(buf, size, static_cast<std::size_t>(s.at));
    } else if (s.at < tailstart) {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(size, tailstart - s.at));
        std::memset(buf, 0, n);
    } else if (s.at < tailstart + s.tail.size()) {
        n = s.tail.copy(buf, size, static_cast<std::size_t>(s.at - tailstart));
    } else {
        return s.fails ? -1 : 0;
    }
    s.at += n;
    return static_cast<ssize_t>(n);
}

// The stream keeps a pointer to src, so src must outlive it, and the caller closes the stream.
// With no seek function set, it can only be read forwards.
std::FILE *streamof(source &src)
{
    cookie_io_functions_t io{};
    io.read = readsource;
    std::FILE *f = fopencookie(&src, "rb", io);
    // A buffer as large as the reader's chunks keeps a 4 GiB stream quick.
    if (f != nullptr)
        std::setvbuf(f, nullptr, _IOFBF, scanchunk);
    return f;
}

TEST(readerstream, readfailureisreported)
{
    // Eighteen bytes that end cleanly are notdatafile, but here the error must win. In the scan it
    // strikes after the pair 0x0F 0x00, which cannot be known to be the last. A single year is
    // complete at byte 18, so a later error does not count.
    const struct {
        const char *name;
        std::string before;
        yearoutcome outcome;
    } cases[] = {
        {"at once", "", readfailed},
        {"inside the header", header(0x0A, 0, 0).substr(0, 12), readfailed},
        {"just before byte 18", runhead, readfailed},
        {"inside the trailing scan", runending(100000, "\x0F\x00"_b), readfailed},
        {"after a single-year header", header(0x0A, 0, 0) + "\0"_b, readok},
    };
    for (const auto &c : cases) {
        source src{c.before};
        src.fails = true;
        std::FILE *f = streamof(src);
        ASSERT_NE(f, nullptr);
        yearinfo info{};
        EXPECT_EQ(readyears(f, info), c.outcome) << c.name;
        std::fclose(f);
    }
}

TEST(readerstream, runpastfourgibibytes)
{
    // Nothing that counts the bytes may wrap: the last year sits past 2^32.
    source src{runhead + "\x01"_b, (std::uint64_t{1} << 32) + 5, "\x0F\x00"_b};
    std::FILE *f = streamof(src);
    ASSERT_NE(f, nullptr);
    yearinfo info{};
    EXPECT_EQ(readyears(f, info), readok);
    EXPECT_EQ(info.lastyear, 2415);
    // The source was drained to its last byte, 19 + (2^32 + 5) + 2 in all, so 2415 comes from the
    // true end.
    EXPECT_EQ(src.at, src.head.size() + src.zeros + src.tail.size());
    std::fclose(f);
}

} // namespace
