// The Linux release's allocator, built under the names arena_malloc and
// the like: blocks that live side by side must be aligned and apart, and
// the latest block freed must be taken back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
void *arena_malloc(std::size_t size);
void arena_free(void *block);
void *arena_calloc(std::size_t count, std::size_t size);
void *arena_realloc(void *block, std::size_t size);
void *arena_aligned_alloc(std::size_t align, std::size_t size);
}

namespace {

bool aligned(const void *block)
{
    return reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t) == 0;
}

// Sizes that are not a multiple of the alignment, and one that is.
class twoblocks : public testing::TestWithParam<std::size_t> {};

TEST_P(twoblocks, alignedapartandtakenbackinturn)
{
    const std::size_t size = GetParam();
    auto *first = static_cast<unsigned char *>(arena_malloc(size));
    auto *second = static_cast<unsigned char *>(arena_malloc(size));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(aligned(first));
    EXPECT_TRUE(aligned(second));
    EXPECT_TRUE(first + size <= second || second + size <= first);
    // Filling each block to its end must not touch what the arena keeps
    // of the other, so that both are still freed, latest first.
    std::memset(first, 0xA5, size);
    std::memset(second, 0x5A, size);
    arena_free(second);
    arena_free(first);
    void *again = arena_malloc(size);
    EXPECT_EQ(again, first) << "the arena did not take both blocks back";
    arena_free(again);
}

INSTANTIATE_TEST_SUITE_P(sizes, twoblocks,
                         testing::Values(std::size_t{1}, std::size_t{20}, std::size_t{100},
                                         alignof(std::max_align_t) * 4));

TEST(arena, reallockeepsthebytesandcallocclears)
{
    auto *block = static_cast<char *>(arena_malloc(5));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "2437", 5);
    auto *moved = static_cast<char *>(arena_realloc(block, 300));
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved, "2437");
    auto *zeros = static_cast<unsigned char *>(arena_calloc(7, 9));
    ASSERT_NE(zeros, nullptr);
    for (std::size_t i = 0; i < 63; ++i)
        EXPECT_EQ(zeros[i], 0) << "at byte " << i;
    arena_free(zeros);
    arena_free(moved);
}

TEST(arena, arequestitcannotmeetfails)
{
    errno = 0;
    EXPECT_EQ(arena_malloc(std::size_t{1} << 20), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(arena_calloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    errno = 0;
    EXPECT_EQ(arena_aligned_alloc(alignof(std::max_align_t) * 2, 8), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    // What failed took nothing: the whole arena is still there.
    void *block = arena_malloc(4096);
    EXPECT_NE(block, nullptr);
    arena_free(block);
}

} // namespace
