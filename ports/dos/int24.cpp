// INT24.COM, for the DOS tests only: raises INT 24h, the critical-error
// interrupt that DOS raises when a drive is not ready, through the vector
// the layer's start-up installed, and ends with the handler's answer in AL:
// 3 is Fail, the answer that makes the DOS call fail rather than ask the
// user "Abort, Retry, Fail?". Built with the DOS toolchain over the layer,
// whose start-up calls main(int, char **) by that name.
#include <cstdint>

int main(int, char **)
{
    std::uint16_t answer = 0;
    // AH bit 7 clear: a disk error; DI the error (2, drive not ready).
    asm volatile("int $0x24" : "=a"(answer) : "a"(std::uint16_t{0x0000}), "D"(std::uint16_t{2}) : "memory");
    return answer & 0xFF;
}
