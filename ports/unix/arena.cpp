// The allocator of the Linux release, linked in place of musl's own. The
// command's one allocation is the stream that fopen makes for the data file,
// which fclose frees again; musl's general allocator spends five system calls
// on that first block and its return, a tenth of the time of a whole run.
// Here blocks come from a static arena, free takes back the latest block,
// and a request that the arena cannot meet fails, as any malloc may.
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// Each block follows a header that holds its size and keeps it aligned as
// malloc's blocks must be.
constexpr std::size_t alignment = alignof(std::max_align_t);
constexpr std::size_t headersize = alignment;

alignas(alignment) unsigned char arena[8192];
std::size_t used = 0;

std::size_t &blocksize(void *block)
{
    return *reinterpret_cast<std::size_t *>(static_cast<unsigned char *>(block) - headersize);
}

std::size_t rounded(std::size_t size)
{
    return (size + alignment - 1) / alignment * alignment;
}

} // namespace

extern "C" {

void *malloc(std::size_t size)
{
    if (size > sizeof arena || headersize + rounded(size) > sizeof arena - used) {
        errno = ENOMEM;
        return nullptr;
    }
    unsigned char *block = arena + used + headersize;
    used += headersize + rounded(size);
    blocksize(block) = size;
    return block;
}

void free(void *block)
{
    if (block != nullptr && static_cast<unsigned char *>(block) + rounded(blocksize(block)) == arena + used)
        used -= headersize + rounded(blocksize(block));
}

void *calloc(std::size_t count, std::size_t size)
{
    if (size != 0 && count > sizeof arena / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = malloc(count * size);
    return block != nullptr ? std::memset(block, 0, count * size) : nullptr;
}

void *realloc(void *block, std::size_t size)
{
    void *moved = malloc(size);
    if (moved != nullptr && block != nullptr) {
        std::memcpy(moved, block, blocksize(block) < size ? blocksize(block) : size);
        free(block);
    }
    return moved;
}

// Every block is aligned for any object; a stricter alignment is not kept.
void *aligned_alloc(std::size_t align, std::size_t size)
{
    if (align > alignment) {
        errno = ENOMEM;
        return nullptr;
    }
    return malloc(size);
}

} // extern "C"
