/* The floor for a native process that reports a year: open the file, read
 * 19 bytes, write the sentence, exit, each by a direct system call on
 * x86-64 Linux, with no C library and no start-up code at all. */
#define SYS_read 0
#define SYS_write 1
#define SYS_open 2
#define SYS_exit 60

static long sys3(long number, long a, long b, long c)
{
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

static __attribute__((noreturn)) void leave(int status)
{
    for (;;)
        sys3(SYS_exit, status, 0, 0);
}

/* The kernel enters with argc at the stack pointer and argv after it. */
__attribute__((used)) static void start(long *stack)
{
    char **argv = (char **)(stack + 1);
    unsigned char head[19];
    char line[32] = "The year is ";
    char digits[8];
    int length = 12, n = 0, year;
    unsigned magnitude;
    long fd;

    if (stack[0] < 2 || (fd = sys3(SYS_open, (long)argv[1], 0, 0)) < 0)
        leave(1);
    if (sys3(SYS_read, fd, (long)head, sizeof head) != (long)sizeof head)
        leave(1);
    year = (short)(head[12] + 256 * head[13] + 2400);
    if (year < 0)
        line[length++] = '-';
    magnitude = year < 0 ? 0u - (unsigned)year : (unsigned)year;
    do
        digits[n++] = (char)('0' + magnitude % 10);
    while ((magnitude /= 10) != 0);
    while (n > 0)
        line[length++] = digits[--n];
    line[length++] = '.';
    line[length++] = '\n';
    leave(sys3(SYS_write, 1, (long)line, length) == length ? 0 : 1);
}

__asm__(".globl _start\n"
        "_start:\n"
        "    movq %rsp, %rdi\n"
        "    andq $-16, %rsp\n"
        "    call start\n");
