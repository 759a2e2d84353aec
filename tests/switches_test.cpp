// The front end's mode tests. quiet and halfquiet are private to the
// command's source, which is compiled in here with its entry point renamed so
// that GoogleTest's main can run. Windows builds never build this test: there
// the entry point is wmain, which the renaming does not reach, and the
// command is tested end to end under Wine instead.
#define main kalvexmain
#include "kalvex.cpp"
#undef main

#include <gtest/gtest.h>

namespace {

TEST(switches, selectmode)
{
    const struct {
        int count;
        const char *param;
        int quiet;
        int halfquiet;
    } cases[] = {
        {0, nullptr, 0, 0}, {1, nullptr, 0, 0}, {2, nullptr, 0, 0}, {2, "/q", 0, 0}, {2, "/h", 0, 0}, {3, "/q", 1, 1},
        {4, "/q", 1, 1},    {3, "/h", 0, 1},    {3, "/Q", 0, 0},    {3, "/H", 0, 0}, {3, "-q", 0, 0}, {3, "/qq", 0, 0},
        {3, "/q ", 0, 0},   {3, "q", 0, 0},     {3, "/", 0, 0},     {3, "", 0, 0},
    };
    for (const auto &c : cases) {
        const std::string label = std::to_string(c.count) + " " + (c.param != nullptr ? c.param : "(null)");
        EXPECT_EQ(quiet(c.count, c.param), c.quiet) << label;
        EXPECT_EQ(halfquiet(c.count, c.param), c.halfquiet) << label;
    }
}

} // namespace
