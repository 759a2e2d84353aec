// Feeds arbitrary bytes to the reader and checks what must hold for every
// input: the outcome follows the length, and the years follow the fields.
#include "datafile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Written out here rather than taken from the reader, so that a fault in the
// reader's arithmetic cannot hide behind the same fault in the check.
std::int16_t expectedyear(unsigned low, unsigned high)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low + 256 * high + 2400));
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A stream opened for reading never writes to its buffer, whatever
    // fmemopen's signature says; an empty input still needs a buffer.
    static std::uint8_t none[1];
    std::FILE *datfil = fmemopen(size > 0 ? const_cast<std::uint8_t *>(data) : none, size, "rb");
    check(datfil != nullptr);
    yearinfo info{};
    const yearoutcome outcome = readyears(datfil, info);
    std::fclose(datfil);

    if (size < 19) {
        check(outcome == notdatafile);
        return 0;
    }
    check(outcome == readok);
    check(info.year == expectedyear(data[12], data[13]));
    check(info.multi == ((data[17] & 0x04) != 0 ? 1 : 0));
    if (info.multi != 0)
        check(info.lastyear == (size >= 21 ? expectedyear(data[size - 2], data[size - 1]) : info.year));
    return 0;
}
