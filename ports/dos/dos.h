// The MS-DOS layer's own way to DOS, for the layer and for the DOS test
// launcher: INT 21h with the four general registers, and the near address
// of an object in the one segment that code, data and stack share.
#pragma once

#include <cstdint>

struct registers {
    std::uint16_t ax, bx, cx, dx;
};

// Calls DOS; false when it reports an error with the carry flag.
inline bool dos(registers &r)
{
    bool failed = false;
    asm volatile("int $0x21" : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(failed) : : "memory");
    return !failed;
}

inline std::uint16_t nearaddress(const void *p)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}
