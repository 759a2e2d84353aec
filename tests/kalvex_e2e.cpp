// Runs the built command as a process and checks the exact bytes of its
// standard output, an empty standard error and the exit status.
//
// usage: kalvex_e2e [gtest flags] KALVEX [--runner PROG] [--windows]
//   --runner PROG  start KALVEX through PROG (an emulator such as wine)
//   --windows      expect CRLF line ends; leave out the cases that need Linux
//                  special files or a closed descriptor (under Wine a closed
//                  descriptor is not a missing Windows handle)
#include "fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct settings {
    std::string kalvex;
    std::string runner;
    bool windows = false;
    std::filesystem::path dir; // the files the cases name, and the captures
} setup;

const std::string banner = "Kalvex  v1.2  Year reader for Stars! data files; free software under the MIT licence.\n\n";
const std::string usage = "Usage: Kalvex <file> [/q]\n\n"
                          "   File - Stars! data file.\n"
                          "   /q   - quiet mode.\n"
                          "   /h   - half quiet mode.\n";
const std::string missing = "File does not exist.\n";
const std::string notdata = "File is not a Stars! data file.\n";
const std::string unreadable = "File cannot be read.\n";
const std::string single = "The year is 2410.\n";
const std::string run = "This file contains the years 2410 to 2415.\n";

const std::string foreignname = "Spiel-Übersicht ☃.m1";

const std::string singlefile = fixture::datafile(10, 0, std::string(200, '\x1A'), 10);
// Line ends and an end-of-file character inside: read as text, the file
// would be cut short or changed.
std::string textbytes()
{
    std::string b;
    for (int i = 0; i < 100; ++i)
        b += "\r\n\x1A";
    return b;
}

const std::string textbody = textbytes();
const std::string runfile = fixture::datafile(10, fixture::runflag, textbody, 15);

// Where standard output goes: captured in a file, to /dev/full, or nowhere.
enum class output { captured, full, closed };

// linuxonly: needs /proc, /dev/full, a pipe, a device or a closed descriptor.
enum need : unsigned { anywhere = 0, linuxonly = 1, nonroot = 2 };

struct runcase {
    const char *name;
    std::vector<std::string> args;
    std::string out; // with "\n" line ends
    int status;
    unsigned needs = anywhere;
    std::string feed; // piped to standard input; /dev/null when empty
    output to = output::captured;
};

const runcase runcases[] = {
    {"no arguments", {}, banner + usage, 2},
    {"single year", {"game.m1"}, banner + single, 0},
    {"single year half quiet", {"game.m1", "/h"}, single, 0},
    {"single year quiet", {"game.m1", "/q"}, "2410", 0},
    {"run", {"game.h1"}, banner + run, 0},
    {"run half quiet", {"game.h1", "/h"}, run, 0},
    {"run quiet gives last year", {"game.h1", "/q"}, "2415", 0},
    {"run ending in CR LF", {"crlf.h1", "/h"}, "This file contains the years 2410 to 4973.\n", 0},
    {"run too short for a last year", {"short.h1", "/h"}, "This file contains the years 2410 to 2410.\n", 0},
    {"negative year", {"negative.m1", "/q"}, "-32768", 0},
    {"capital Q is normal", {"game.m1", "/Q"}, banner + single, 0},
    {"capital H is normal", {"game.m1", "/H"}, banner + single, 0},
    {"dash q is normal", {"game.m1", "-q"}, banner + single, 0},
    {"longer switch is normal", {"game.m1", "/qq"}, banner + single, 0},
    {"other letter is normal", {"game.h1", "/x"}, banner + run, 0},
    {"empty switch is normal", {"game.m1", ""}, banner + single, 0},
    {"switch first", {"/q", "game.m1"}, banner + missing, 1},
    {"third argument ignored", {"game.m1", "x", "/q"}, banner + single, 0},
    {"third argument after switch", {"game.h1", "/q", "/h"}, "2415", 0},
    {"missing file", {"missing.m1"}, banner + missing, 1},
    {"missing file half quiet", {"missing.m1", "/h"}, missing, 1},
    {"missing file quiet", {"missing.m1", "/q"}, missing, 1},
    {"directory", {"folder"}, banner + missing, 1},
    {"directory half quiet", {"folder", "/h"}, missing, 1},
    {"directory quiet", {"folder", "/q"}, missing, 1},
    {"short file", {"short.m1"}, banner + notdata, 1},
    {"short file half quiet", {"short.m1", "/h"}, notdata, 1},
    {"short file quiet", {"short.m1", "/q"}, notdata, 1},
    {"empty file", {"empty.m1", "/q"}, notdata, 1},
    {"no read permission", {"locked.m1", "/q"}, missing, 1, nonroot},
    {"name with blanks", {"name with blanks.m1", "/q"}, "2410", 0},
    {"name in other languages", {foreignname, "/q"}, "2410", 0},
    {"read error", {"/proc/self/mem"}, banner + unreadable, 1, linuxonly},
    {"read error quiet", {"/proc/self/mem", "/q"}, unreadable, 1, linuxonly},
    {"lost output quiet", {"game.m1", "/q"}, "", 1, linuxonly, "", output::full},
    {"lost output", {"game.h1"}, "", 1, linuxonly, "", output::full},
    {"lost output keeps status 1", {"missing.m1"}, "", 1, linuxonly, "", output::full},
    {"lost output keeps status 2", {}, "", 2, linuxonly, "", output::full},
    {"closed output", {"game.m1", "/h"}, "", 1, linuxonly, "", output::closed},
    {"pipe single year", {"/dev/stdin"}, banner + single, 0, linuxonly, singlefile},
    {"pipe run quiet", {"/dev/stdin", "/q"}, "2415", 0, linuxonly, runfile},
    {"character device", {"/dev/zero", "/h"}, "The year is 2400.\n", 0, linuxonly},
};

void makefiles(const std::filesystem::path &dir)
{
    std::filesystem::create_directories(dir / "folder");
    const auto put = [&](const std::string &name, const std::string &bytes) {
        fixture::write((dir / name).string(), bytes);
    };
    put("game.m1", singlefile);
    put("game.h1", runfile);
    put("crlf.h1", fixture::datafile(10, fixture::runflag, textbody, 0x0A0D));
    put("short.h1", fixture::header(10, 0, fixture::runflag) + '\x01');
    put("negative.m1", fixture::datafile(0x76A0, 0, "", 0x76A0));
    put("short.m1", singlefile.substr(0, 18));
    put("empty.m1", "");
    put("locked.m1", singlefile);
    put("name with blanks.m1", singlefile);
    put(foreignname, singlefile);
    std::filesystem::permissions(dir / "locked.m1", std::filesystem::perms::none);
}

struct outcome {
    std::string out;
    std::string err;
    int status = -1;
};

std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts the command in the fixture folder with its output captured in files.
outcome runcommand(const runcase &c)
{
    std::vector<std::string> words;
    if (!setup.runner.empty())
        words.push_back(setup.runner);
    words.push_back(setup.kalvex);
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string outpath = c.to == output::full ? "/dev/full" : (setup.dir / "stdout").string();
    const std::string errpath = (setup.dir / "stderr").string();
    const std::string dir = setup.dir.string();

    int feed[2];
    if (pipe(feed) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        const int in = c.feed.empty() ? open("/dev/null", O_RDONLY) : feed[0];
        const int out = c.to == output::closed ? -1 : open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool ready = chdir(dir.c_str()) == 0 && dup2(in, 0) == 0 && dup2(err, 2) == 2 &&
                           (out < 0 ? close(1) == 0 : dup2(out, 1) == 1);
        if (!ready)
            _exit(126);
        for (const int fd : {in, out, err, feed[0], feed[1]})
            if (fd > 2)
                close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(feed[0]);
    if (!c.feed.empty())
        static_cast<void>(write(feed[1], c.feed.data(), c.feed.size()));
    close(feed[1]);
    outcome r;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
    r.out = c.to == output::captured ? slurp(outpath) : "";
    r.err = slurp(errpath);
    return r;
}

std::string textlines(const std::string &s)
{
    if (!setup.windows)
        return s;
    std::string t;
    for (const char ch : s) {
        if (ch == '\n')
            t += '\r';
        t += ch;
    }
    return t;
}

class command : public testing::TestWithParam<runcase> {};

TEST_P(command, printsexactlyandexits)
{
    const runcase &c = GetParam();
    if ((c.needs & linuxonly) != 0 && setup.windows)
        GTEST_SKIP() << "needs a Linux special file or a closed descriptor";
    if ((c.needs & nonroot) != 0 && geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    const outcome r = runcommand(c);
    EXPECT_EQ(r.out, textlines(c.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
}

// Failures name the case rather than dump its bytes.
void PrintTo(const runcase &c, std::ostream *os)
{
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(table, command, testing::ValuesIn(runcases), fixture::casename<runcase>);

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runner" && i + 1 < argc)
            setup.runner = argv[++i];
        else if (a == "--windows")
            setup.windows = true;
        else
            setup.kalvex = std::filesystem::absolute(a).string();
    }
    if (setup.kalvex.empty()) {
        std::fputs("usage: kalvex_e2e [gtest flags] KALVEX [--runner PROG] [--windows]\n", stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a command that stops reading its input is no fault
    char dirtemplate[] = "/tmp/kalvex-e2e-XXXXXX";
    if (mkdtemp(dirtemplate) == nullptr)
        return 2;
    setup.dir = dirtemplate;
    makefiles(setup.dir);
    const int status = RUN_ALL_TESTS();
    std::filesystem::permissions(setup.dir / "locked.m1", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(setup.dir);
    return status;
}
