// The MS-DOS platform layer: the .COM start-up and the few C library
// functions that Kalvex uses, written over the DOS interrupt interface
// (INT 21h). Code and data share one 64 KiB segment with the stack.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "dos.h"

// Start-up. DOS enters at offset 100h with every segment register on the
// program segment and SP near its top, but leaves the upper half of ESP
// undefined, which 32-bit stack operations use. The command's result is the
// exit status (INT 21h, AH=4Ch).
// A freestanding build treats main as an ordinary function, so it has a C++
// name, _Z4mainiPPc (main(int, char **) in the Itanium ABI that clang uses).
// C++ allows neither extern "C" on main nor a call to it from C++, so the
// start-up calls it by that name.
asm(R"(
    .section .startup, "ax"
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    calll dosstart
    pushl $dosargv
    pushl %eax
    calll _Z4mainiPPc
    movb $0x4c, %ah
    int $0x21

# A drive that is not ready asks the user "Abort, Retry, Fail?" unless the
# program answers for them: it answers Fail, and the call fails.
criticalerror:
    movb $3, %al
    iret
    .text
)");

namespace {

// The command tail in the program segment prefix: a length at 80h, then at
// most 127 characters of text, split at blanks and tabs.
constexpr std::size_t tailmost = 127;

} // namespace

// argv[0] is empty: DOS before 3.0 does not give the program's name, and the
// command never reads it. Then one word for every two characters of the
// tail at most (a letter and a blank; an odd length ends in one more
// letter), and the null pointer after them.
extern "C" {
char *dosargv[1 + (tailmost + 1) / 2 + 1];
}

namespace {

char tail[tailmost + 1];

bool isblank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

extern "C" void criticalerror(); // in the start-up

extern "C" int dosstart()
{
    registers vector{0x2524, 0, 0, nearaddress(reinterpret_cast<const void *>(&criticalerror))};
    static_cast<void>(dos(vector));

    // The tail ends at its carriage return, also where a caller counted it
    // and what follows.
    const auto *psp = reinterpret_cast<const volatile unsigned char *>(0x80);
    const std::size_t counted = psp[0] < tailmost ? psp[0] : tailmost;
    std::size_t length = 0;
    while (length < counted && psp[1 + length] != '\r') {
        tail[length] = static_cast<char>(psp[1 + length]);
        ++length;
    }
    static char noname[1];
    int argc = 0;
    dosargv[argc++] = noname;
    for (std::size_t i = 0; i < length;) {
        while (i < length && isblank(tail[i]))
            tail[i++] = '\0';
        if (i == length)
            break;
        dosargv[argc++] = &tail[i];
        while (i < length && !isblank(tail[i]))
            ++i;
        if (i < length)
            tail[i++] = '\0';
    }
    dosargv[argc] = nullptr;
    return argc;
}

// Streams. A data file is read straight into the caller's buffer; standard
// output is text, gathered in a small buffer, with "\n" written as CR LF.
struct dosfile {
    std::uint16_t handle;
    bool inuse;
    bool eof;
    bool error;
};

namespace {

dosfile output{1, true, false, false};
dosfile datafile{};

char pending[128];
std::size_t pendinglength = 0;

// A write that DOS fails, or that writes fewer bytes than asked (a full
// disk), loses the report.
void writepending()
{
    if (pendinglength == 0 || output.error) {
        pendinglength = 0;
        return;
    }
    registers r{0x4000, output.handle, static_cast<std::uint16_t>(pendinglength), nearaddress(pending)};
    if (!dos(r) || r.ax != pendinglength)
        output.error = true;
    pendinglength = 0;
}

void put(char c)
{
    if (pendinglength == sizeof pending)
        writepending();
    pending[pendinglength++] = c;
}

void puttextchar(char c)
{
    if (c == '\n')
        put('\r');
    put(c);
}

void puttext(const char *text)
{
    for (; *text != '\0'; ++text)
        puttextchar(*text);
}

} // namespace

extern "C" {

FILE *const stdout = &output;

FILE *fopen(const char *name, const char *)
{
    if (datafile.inuse)
        return nullptr;
    registers r{0x3D00, 0, 0, nearaddress(name)}; // open, read-only
    if (!dos(r))
        return nullptr;
    datafile = dosfile{r.ax, true, false, false};
    return &datafile;
}

std::size_t fread(void *buffer, std::size_t size, std::size_t count, FILE *stream)
{
    auto *bytes = static_cast<unsigned char *>(buffer);
    const std::size_t wanted = size * count;
    std::size_t done = 0;
    while (done < wanted && !stream->eof && !stream->error) {
        const std::size_t part = wanted - done < 0x8000 ? wanted - done : 0x8000;
        registers r{0x3F00, stream->handle, static_cast<std::uint16_t>(part), nearaddress(bytes + done)};
        if (!dos(r))
            stream->error = true;
        else if (r.ax == 0)
            stream->eof = true;
        else
            done += r.ax;
    }
    return size == 0 ? 0 : done / size;
}

int fflush(FILE *stream)
{
    if (stream == &output)
        writepending();
    return stream->error ? -1 : 0;
}

int fclose(FILE *stream)
{
    const bool flushed = fflush(stream) == 0;
    registers r{0x3E00, stream->handle, 0, 0};
    const bool closed = dos(r);
    stream->inuse = false;
    return flushed && closed ? 0 : -1;
}

int ferror(FILE *stream)
{
    return stream->error ? 1 : 0;
}

int feof(FILE *stream)
{
    return stream->eof ? 1 : 0;
}

int fileno(FILE *stream)
{
    return stream->handle;
}

// Reads are always unbuffered here, and standard output keeps its buffer.
int setvbuf(FILE *, char *, int, std::size_t)
{
    return 0;
}

int fputs(const char *text, FILE *stream)
{
    if (stream != &output)
        return -1;
    puttext(text);
    return stream->error ? -1 : 0;
}

// Only what Kalvex prints: text and %d.
int printf(const char *format, ...)
{
    __builtin_va_list args;
    __builtin_va_start(args, format);
    for (; *format != '\0'; ++format) {
        if (format[0] != '%' || format[1] != 'd') {
            puttextchar(*format);
            continue;
        }
        ++format;
        const int number = __builtin_va_arg(args, int);
        // Counted as unsigned, so that the most negative number negates too.
        unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
        char digits[12];
        char *first = digits + sizeof digits;
        *--first = '\0';
        do {
            *--first = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (number < 0)
            *--first = '-';
        puttext(first);
    }
    __builtin_va_end(args);
    return output.error ? -1 : 0;
}

// DOS tells a character device from a file (IOCTL 4400h, bit 7); it opens
// no directory.
int fstat(int handle, struct stat *st)
{
    registers r{0x4400, static_cast<std::uint16_t>(handle), 0, 0};
    if (!dos(r))
        return -1;
    st->st_mode = (r.dx & 0x80) != 0 ? S_IFCHR : S_IFREG;
    return 0;
}

int strcmp(const char *a, const char *b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// The compiler may call these for copies and zeroing.
void *memset(void *target, int value, std::size_t size)
{
    auto *bytes = static_cast<unsigned char *>(target);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(value);
    return target;
}

void *memcpy(void *target, const void *source, std::size_t size)
{
    auto *to = static_cast<unsigned char *>(target);
    const auto *from = static_cast<const unsigned char *>(source);
    for (std::size_t i = 0; i < size; ++i)
        to[i] = from[i];
    return target;
}

} // extern "C"
