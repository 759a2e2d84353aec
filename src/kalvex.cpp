// kalvex: tells which year a Stars! data file belongs to.
#include <cstdio>
#include <cstring>
// WASI's header stops the build unless its signal emulation is linked in,
// and that system has no SIGPIPE to ignore anyway.
#if __has_include(<csignal>) && !defined(__wasi__)
#include <csignal>
#endif

#include "datafile.h"

#ifdef _WIN32
#include <string>
#include <windows.h>
#endif

namespace {

enum exitstatus { reported = 0, badfile = 1, nofile = 2 };

const char banner[] = "Kalvex  v" KALVEX_VERSION "  Year reader for Stars! data files; MIT licence.\n\n";

const char usage[] = "Usage: Kalvex <file> [/q]\n\n"
                     "   File - Stars! data file.\n"
                     "   /q   - quiet mode.\n"
                     "   /h   - half quiet mode.\n";

// A failed write sets the stream's error flag, which finish() checks once
// for the whole report; the single results add nothing to that.
void say(const char *text)
{
    static_cast<void>(std::fputs(text, stdout));
}

void saynumber(int number)
{
    static_cast<void>(std::printf("%d", number));
}

// param is read only when count says it exists.
int quiet(int count, const char *param)
{
    return count > 2 && std::strcmp(param, "/q") == 0 ? 1 : 0;
}

int halfquiet(int count, const char *param)
{
    return count > 2 && (std::strcmp(param, "/q") == 0 || std::strcmp(param, "/h") == 0) ? 1 : 0;
}

// Quiet mode prints the bare number alone: for a run of years, its last year.
void report(const yearinfo &info, bool bare)
{
    if (info.multi != 0) {
        if (!bare) {
            say("This file contains the years ");
            saynumber(info.year);
            say(" to ");
        }
        saynumber(info.lastyear);
    } else {
        if (!bare)
            say("The year is ");
        saynumber(info.year);
    }
    if (!bare)
        say(".\n");
}

// name is the first argument and param the second, each null when absent.
int run(const filechar *name, int argc, const char *param)
{
    if (halfquiet(argc, param) == 0)
        say(banner);
    if (argc < 2) {
        say(usage);
        return nofile;
    }
    yearinfo info{};
    switch (readyears(name, info)) {
    case readok:
        report(info, quiet(argc, param) != 0);
        return reported;
    case openfailed:
        say("File does not exist.\n");
        return badfile;
    case notdatafile:
        say("File is not a Stars! data file.\n");
        return badfile;
    case readfailed:
        say("File cannot be read.\n");
        return badfile;
    }
    return badfile;
}

// If any write to standard output failed, status 0 becomes 1; 1 and 2 stay.
// The flush and the error flag are checked before the close, because some C
// runtimes report success from a close whose final flush failed.
int finish(int status)
{
    bool lost = std::fflush(stdout) != 0;
    lost = std::ferror(stdout) != 0 || lost;
    lost = std::fclose(stdout) != 0 || lost;
    return lost && status == reported ? badfile : status;
}

#ifdef _WIN32
std::string utf8(const wchar_t *wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), size, nullptr, nullptr);
    return narrow;
}
#endif

} // namespace

#ifdef _WIN32
// A plain main gets its arguments in the ANSI code page, which cannot spell
// every file name; the wide arguments keep the name as it is, and the switch
// is compared as UTF-8.
int wmain(int argc, wchar_t **argv)
{
    const std::string param = argc > 2 ? utf8(argv[2]) : std::string();
    return finish(run(argc > 1 ? argv[1] : nullptr, argc, argc > 2 ? param.c_str() : nullptr));
}
#else
int main(int argc, char **argv)
{
#ifdef SIGPIPE
    // A write to a closed pipe is to fail like any other write, not to end
    // the process by a signal with a status that no caller expects.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
#ifdef SIGXFSZ
    // So is a write past the limit on the size of an output file.
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
#endif
    return finish(run(argc > 1 ? argv[1] : nullptr, argc, argc > 2 ? argv[2] : nullptr));
}
#endif
