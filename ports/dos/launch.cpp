// LAUNCH.COM, for the DOS tests only: starts a program with a command tail
// taken byte for byte from a file, as a program that starts another through
// INT 21h function 4Bh can, and no shell can (the shells add a leading blank,
// trim trailing ones and cut the tail at 126 characters). Its exit status is
// the child's, from function 4Dh. With SHORT, every write the child makes to
// standard output (INT 21h 40h on handle 1) writes one byte fewer than asked
// and says so, as DOS does on a full disk, which DOSBox never does itself.
// usage: LAUNCH PROGRAM.COM TAILFILE [SHORT]
// Built with the DOS toolchain over the project's DOS layer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dos.h"

// EXEC (4B00h) with DS:DX the program's name and ES:BX its parameter block;
// 0 on success, -1 when DOS reports an error. DOS 2 keeps no register but
// CS:IP across it, so the stack pointer is kept in the code segment, which
// is every segment of a .COM, and the segments are set again from CS.
asm(R"(
    .text
    .globl dosexec
dosexec:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %edx
    movl 24(%esp), %ebx
    movl %esp, %cs:savedesp
    movw $0x4b00, %ax
    int $0x21
    movw %cs, %cx
    movw %cx, %ds
    movw %cx, %es
    movw %cx, %ss
    movl %cs:savedesp, %esp
    sbbl %eax, %eax
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
)");

// The INT 21h hook for SHORT. It runs with the child's DS, so it finds the
// vector it chains to through CS, LAUNCH's one segment, which stays in
// memory while the child runs. A write of CX bytes to handle 1 asks DOS for
// CX - 1 and hands back DOS's flags and count; CX is as it was.
asm(R"(
    .text
shortwrites:
    cmpb $0x40, %ah
    jne 1f
    cmpw $1, %bx
    jne 1f
    jcxz 1f
    decw %cx
    pushfw
    lcallw *%cs:oldint21
    incw %cx
    lretw $2
1:
    ljmpw *%cs:oldint21

    .globl hookwrites
hookwrites:
    pushl %ebx
    pushw %es
    movw $0x3521, %ax
    int $0x21
    movw %bx, %cs:oldint21
    movw %es, %cs:oldint21+2
    popw %es
    movw $0x2521, %ax
    movw $shortwrites, %dx
    int $0x21
    popl %ebx
    retl

    .globl unhookwrites
unhookwrites:
    pushw %ds
    movw %cs:oldint21, %dx
    movw %cs:oldint21+2, %ax
    movw %ax, %ds
    movw $0x2521, %ax
    int $0x21
    popw %ds
    retl
)");

extern "C" {
std::uint32_t savedesp;
std::uint16_t oldint21[2];
int dosexec(const char *name, const void *block);
void hookwrites();
void unhookwrites();
}

namespace {

struct [[gnu::packed]] execblock {
    std::uint16_t environment; // 0: the child gets a copy of ours
    std::uint16_t tailoffset, tailsegment;
    std::uint16_t fcb1offset, fcb1segment;
    std::uint16_t fcb2offset, fcb2segment;
};

std::uint16_t codesegment()
{
    std::uint16_t segment = 0;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// A .COM owns all free memory; the child needs some. This one keeps its own
// 64 KiB segment (4Ah, ES the program segment, BX in paragraphs).
bool keeponesegment()
{
    registers r{0x4A00, 0x1000, 0, 0};
    return dos(r);
}

// The child's exit status (4Dh): its code in AL.
int childstatus()
{
    registers r{0x4D00, 0, 0, 0};
    static_cast<void>(dos(r));
    return r.ax & 0xFF;
}

// The tail as DOS keeps it: its length, its text, and a carriage return
// where there is room.
unsigned char tail[1 + 127 + 1];

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        static_cast<void>(std::fputs("usage: LAUNCH PROGRAM.COM TAILFILE [SHORT]\n", stdout));
        static_cast<void>(std::fflush(stdout));
        return 255;
    }
    std::FILE *text = std::fopen(argv[2], "rb");
    if (text == nullptr) {
        static_cast<void>(std::fputs("LAUNCH: cannot open the tail file\n", stdout));
        static_cast<void>(std::fflush(stdout));
        return 255;
    }
    const std::size_t length = std::fread(tail + 1, 1, 127, text);
    static_cast<void>(std::fclose(text));
    tail[0] = static_cast<unsigned char>(length);
    tail[1 + length] = '\r';

    const std::uint16_t segment = codesegment();
    const execblock block{0, nearaddress(tail), segment, 0x5C, segment, 0x6C, segment};
    const bool shortwrites = argc > 3 && std::strcmp(argv[3], "SHORT") == 0;
    if (!keeponesegment()) {
        static_cast<void>(std::fputs("LAUNCH: DOS cannot keep memory for the program\n", stdout));
        static_cast<void>(std::fflush(stdout));
        return 255;
    }
    if (shortwrites)
        hookwrites();
    const int started = dosexec(argv[1], &block);
    if (shortwrites)
        unhookwrites();
    if (started != 0) {
        static_cast<void>(std::fputs("LAUNCH: DOS cannot start the program\n", stdout));
        static_cast<void>(std::fflush(stdout));
        return 255;
    }
    return childstatus();
}
