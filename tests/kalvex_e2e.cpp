// Runs the built command as a process and checks the exact bytes of its
// standard output, an empty standard error and the exit status.
//
// usage: kalvex_e2e [gtest flags] KALVEX [--runner PROG] [--windows | --dos | --wasi]
//                   [--launcher LAUNCH.COM]
//   --runner PROG  start KALVEX through PROG (an emulator such as wine, or
//                  ports/dos/dosbox-run)
//   --launcher L   under DOS, give the cases that need an exact command tail
//                  to the runner with this launcher
//   --windows      expect CR LF line ends; leave out the cases that need Linux
//                  special files, a terminal or a closed descriptor (under
//                  Wine a closed descriptor is not a missing Windows handle)
//   --dos          expect CR LF line ends; leave out the cases that need Linux
//                  special files, a terminal, a closed descriptor, names that
//                  DOS cannot spell or an output pipe; run the DOS-only ones
//   --wasi         leave out the case of a closed standard output (Node
//                  reopens it as /dev/null before the runner starts) and
//                  the DOS-only ones
#include "fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum class platform { posix, windows, dos, wasi };

// How long a case may run before it fails.
constexpr int caseseconds = 10;

struct settings {
    std::string kalvex;
    std::string runner;
    platform system = platform::posix;
    std::string launcher;
    std::filesystem::path dir; // the files the cases name, and the captures
} setup;

// Written out, not taken from the build, so that a banner built from the
// wrong version, or a version bump that changes it, fails here.
const std::string banner = "Kalvex  v1.2  Year reader for Stars! data files; MIT licence.\n\n";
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
// As old archives unpack on Linux: bytes ff fe, which are not UTF-8.
const std::string rawname = "\xFF\xFE.m1";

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

// Where standard output goes: captured in a file, to /dev/full, nowhere,
// into a pipe that nobody reads, to a terminal whose other side has hung
// up, which fails each write as it happens rather than at the final flush,
// into a file under a size limit of 0 bytes (ulimit -f 0), or into a pipe
// left non-blocking and full by an earlier writer, which fails each write
// at once and must not be waited on.
enum class output { captured, full, closed, brokenpipe, hungup, overlimit, fullpipe };

// Where standard input comes from: /dev/null, a pipe or a terminal, fed with
// the case's bytes; or a pipe that holds them all before the command starts
// and whose rest the driver reads after it ends.
enum class input { none, pipe, terminal, sharedpipe };

// What a case needs beyond a file system and a command line:
// linuxonly   /proc, a Linux pipe or terminal as a file name, a device, a
//             closed descriptor, or a name that is not UTF-8;
// nonroot     a user whom a missing read permission stops;
// longnames   names with blanks or outside 8.3 ASCII, or an empty argument,
//             which a DOS command line cannot carry;
// outputpipe  standard output a pipe, which DOS does not have;
// dosonly     a DOS device name, an exact command tail, or several runs in
//             one DOS session;
// closedoutput  a standard output that is closed when the command starts,
//             which Node replaces by /dev/null, where no write fails.
// Output to /dev/full runs everywhere: Wine passes the failed writes on,
// and the DOS runner gives a serial port with nothing attached instead.
enum need : unsigned {
    anywhere = 0,
    linuxonly = 1,
    nonroot = 2,
    longnames = 4,
    outputpipe = 8,
    dosonly = 16,
    closedoutput = 32
};

// What each platform leaves out. Under --wasi the Node runner must still be
// tried on pipes, terminals, devices, read errors and a size limit:
// ports/wasi/e2e-cases.sh names those cases and fails a run that skips one.
unsigned unavailable(platform p)
{
    switch (p) {
    case platform::posix:
        return dosonly;
    case platform::windows:
        return linuxonly | dosonly;
    case platform::wasi:
        return closedoutput | dosonly;
    case platform::dos:
        return linuxonly | longnames | outputpipe;
    }
    return 0;
}

struct runcase {
    const char *name;
    std::vector<std::string> args;
    std::string out; // with "\n" line ends
    int status;
    unsigned needs = anywhere;
    std::string feed;
    output to = output::captured;
    input from = input::none;
    std::string left;   // what a shared input pipe must still hold at the end
    std::string tail;   // DOS: the exact command tail, instead of args
    std::string before; // DOS: the arguments of an earlier run in the same session
};

// On a terminal in canonical mode this byte ends the input; the data bytes
// fed to a terminal are printable, so that none of them is taken for a
// control character.
const char endoffile = '\x04';
// The year is "00" at offset 12, 'L' (0x4C) at offset 17 sets the run flag,
// and the last year is "a ".
const std::string typedfile = "aaaaaaaaaaaa00aaaLaaaaaaa ";
const std::string typedafter = "zz";

// The most words a DOS command tail can hold: 127 characters, 64 words.
std::string sixtyfourwords()
{
    std::string t = "g";
    for (int i = 1; i < 64; ++i)
        t += " x";
    return t;
}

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
    {"year zero", {"zero.m1", "/q"}, "0", 0},
    {"capital Q is normal", {"game.m1", "/Q"}, banner + single, 0},
    {"capital H is normal", {"game.m1", "/H"}, banner + single, 0},
    {"dash q is normal", {"game.m1", "-q"}, banner + single, 0},
    {"longer switch is normal", {"game.m1", "/qq"}, banner + single, 0},
    {"other letter is normal", {"game.h1", "/x"}, banner + run, 0},
    {"empty switch is normal", {"game.m1", ""}, banner + single, 0, longnames},
    {"switch first", {"/q", "game.m1"}, banner + missing, 1},
    // As a batch file's `kalvex %1 /q` runs with no argument.
    {"switch alone is the file name", {"/q"}, banner + missing, 1},
    {"third argument ignored", {"game.m1", "x", "/q"}, banner + single, 0},
    {"third argument after switch", {"game.h1", "/q", "/h"}, "2415", 0},
    {"missing file", {"missing.m1"}, banner + missing, 1},
    {"missing file half quiet", {"missing.m1", "/h"}, missing, 1},
    {"missing file quiet", {"missing.m1", "/q"}, missing, 1},
    {"no such drive", {"Q:\\GAME.M1", "/h"}, missing, 1},
    {"directory", {"folder"}, banner + missing, 1},
    {"directory half quiet", {"folder", "/h"}, missing, 1},
    {"directory quiet", {"folder", "/q"}, missing, 1},
    {"short file", {"short.m1"}, banner + notdata, 1},
    {"short file half quiet", {"short.m1", "/h"}, notdata, 1},
    {"short file quiet", {"short.m1", "/q"}, notdata, 1},
    {"empty file", {"empty.m1", "/q"}, notdata, 1},
    {"no read permission", {"locked.m1", "/q"}, missing, 1, nonroot},
    {"name with blanks", {"name with blanks.m1", "/q"}, "2410", 0, longnames},
    {"name in other languages", {foreignname, "/q"}, "2410", 0, longnames},
    {"name not in UTF-8", {rawname, "/q"}, "2410", 0, linuxonly},
    // The last two bytes straddle a chunk boundary of the scan, whatever its
    // power-of-two size up to 256 KiB, in a file longer than 64 KiB and in
    // one longer than 16 MiB.
    {"run past 256 KiB", {"long.h1", "/q"}, "2415", 0},
    {"run past 16 MiB", {"longer.h1", "/h"}, "This file contains the years 2410 to 2415.\n", 0},
    {"read error", {"/proc/self/mem"}, banner + unreadable, 1, linuxonly},
    {"read error quiet", {"/proc/self/mem", "/q"}, unreadable, 1, linuxonly},
    {"lost output quiet", {"game.m1", "/q"}, "", 1, anywhere, "", output::full},
    {"lost output", {"game.h1"}, "", 1, anywhere, "", output::full},
    {"lost output keeps status 1", {"missing.m1"}, "", 1, anywhere, "", output::full},
    {"lost output keeps status 2", {}, "", 2, anywhere, "", output::full},
    {"closed output", {"game.m1", "/h"}, "", 1, linuxonly | closedoutput, "", output::closed},
    {"output past its size limit quiet", {"game.m1", "/q"}, "", 1, linuxonly, "", output::overlimit},
    {"output past its size limit keeps status 2", {}, "", 2, linuxonly, "", output::overlimit},
    {"hung-up terminal output", {"game.m1", "/h"}, "", 1, linuxonly, "", output::hungup},
    {"full non-blocking pipe output", {"game.m1", "/h"}, "", 1, linuxonly, "", output::fullpipe},
    {"full non-blocking pipe output keeps status 2", {}, "", 2, linuxonly, "", output::fullpipe},
    {"broken pipe quiet", {"game.m1", "/q"}, "", 1, outputpipe, "", output::brokenpipe},
    {"broken pipe run", {"game.h1"}, "", 1, outputpipe, "", output::brokenpipe},
    {"broken pipe keeps status 1", {"missing.m1"}, "", 1, outputpipe, "", output::brokenpipe},
    {"broken pipe keeps status 2", {}, "", 2, outputpipe, "", output::brokenpipe},
    {"pipe single year", {"/dev/stdin"}, banner + single, 0, linuxonly, singlefile, output::captured, input::pipe},
    {"pipe run quiet", {"/dev/stdin", "/q"}, "2415", 0, linuxonly, runfile, output::captured, input::pipe},
    // A single-year file is read no further than byte 18: the next reader
    // of the pipe gets the rest.
    {"pipe single year leaves the rest",
     {"/dev/stdin", "/h"},
     single,
     0,
     linuxonly,
     singlefile,
     output::captured,
     input::sharedpipe,
     singlefile.substr(19)},
    // The report comes at the first end of file; what is typed after it is
    // not part of the file.
    {"terminal ends at first end of file",
     {"/dev/stdin", "/h"},
     "This file contains the years 14736 to 10689.\n",
     0,
     linuxonly,
     typedfile + endoffile + endoffile + typedafter + endoffile + endoffile,
     output::captured,
     input::terminal},
    {"character device", {"/dev/zero", "/h"}, "The year is 2400.\n", 0, linuxonly},
    // DOSBox's NUL reads as zero bytes without end; real DOS's ends at once.
    {"DOS device", {"NUL", "/h"}, "The year is 2400.\n", 0, dosonly},
    // Memory that an earlier program left: the start-up must clear it.
    {.name = "earlier longer switch",
     .args = {"game.m1", "/h"},
     .out = single,
     .status = 0,
     .needs = dosonly,
     .before = "game.m1 /hxyz"},
    {.name = "blanks between words", .out = single, .status = 0, .needs = dosonly, .tail = " game.m1   /h"},
    {.name = "tabs between words", .out = single, .status = 0, .needs = dosonly, .tail = "\tgame.m1\t/h"},
    {.name = "tail of one blank", .out = banner + usage, .status = 2, .needs = dosonly, .tail = " "},
    {.name = "sixty-four words", .out = banner + single, .status = 0, .needs = dosonly, .tail = sixtyfourwords()},
    // A caller that counts the tail's carriage return, or puts words after
    // it: the tail ends there.
    {.name = "carriage return counted", .out = single, .status = 0, .needs = dosonly, .tail = " game.m1 /h\r"},
    {.name = "words after the carriage return",
     .out = banner + single,
     .status = 0,
     .needs = dosonly,
     .tail = " game.m1\r /h"},
    // The switch's last letter is the 127th character of the tail.
    {.name = "switch ends a full tail",
     .out = single,
     .status = 0,
     .needs = dosonly,
     .tail = "game.m1" + std::string(118, ' ') + "/h"},
};

// Each data file's size and time of change as made: a run that writes to
// its file changes them.
struct stamp {
    std::uintmax_t size;
    std::filesystem::file_time_type changed;
};
std::map<std::string, stamp> made;

void makefiles(const std::filesystem::path &dir)
{
    std::filesystem::create_directories(dir / "folder");
    const auto put = [&](const std::string &name, const std::string &bytes) {
        const std::filesystem::path path = dir / name;
        fixture::write(path.string(), bytes);
        made[name] = {std::filesystem::file_size(path), std::filesystem::last_write_time(path)};
    };
    put("game.m1", singlefile);
    put("game.h1", runfile);
    put("crlf.h1", fixture::datafile(10, fixture::runflag, textbody, 0x0A0D));
    put("short.h1", fixture::header(10, 0, fixture::runflag) + '\x01');
    put("negative.m1", fixture::datafile(0x76A0, 0, "", 0x76A0));
    put("zero.m1", fixture::datafile(0xF6A0, 0, "", 0));
    put("g", singlefile);
    put("short.m1", singlefile.substr(0, 18));
    put("empty.m1", "");
    put("locked.m1", singlefile);
    put("name with blanks.m1", singlefile);
    put(foreignname, singlefile);
    put(rawname, singlefile);
    const std::string lastyear2415("\x0F\x00", 2);
    put("long.h1", fixture::runending((std::size_t{1} << 18) - 1, lastyear2415));
    put("longer.h1", fixture::runending((std::size_t{1} << 24) - 1, lastyear2415));
    std::filesystem::permissions(dir / "locked.m1", std::filesystem::perms::none);
}

struct outcome {
    std::string out;
    std::string err;
    std::string left; // what a shared input pipe still held
    int status = -1;
};

std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using steady = std::chrono::steady_clock;

// The standard input a case gets: the child's end, the end that the driver
// feeds (or -1), and the driver's own copy of the child's end (or -1).
struct inputends {
    int child = -1;
    int feeder = -1;
    int kept = -1;
};

// A terminal in canonical mode that does not echo and takes the data bytes
// as they are.
// The two sides of a new pseudo-terminal, or -1 for a side that failed.
struct terminalsides {
    int master = -1;
    int slave = -1;
};

terminalsides openterminalsides()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return {};
    return {master, open(ptsname(master), O_RDWR | O_NOCTTY)};
}

inputends openterminal()
{
    const auto [master, slave] = openterminalsides();
    termios t{};
    if (slave < 0 || tcgetattr(slave, &t) != 0)
        return {};
    t.c_lflag = ICANON;
    t.c_iflag = 0;
    t.c_cc[VEOF] = endoffile;
    if (tcsetattr(slave, TCSANOW, &t) != 0)
        return {};
    return {slave, master};
}

// A pipe that holds the whole feed, with its writing end closed.
inputends opensharedpipe(const std::string &bytes)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    const bool fed = write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(ends[1]);
    if (!fed)
        return {};
    return {ends[0], -1, dup(ends[0])};
}

inputends openinput(const runcase &c)
{
    switch (c.from) {
    case input::terminal:
        return openterminal();
    case input::none:
        return {open("/dev/null", O_RDONLY)};
    case input::sharedpipe:
        return opensharedpipe(c.feed);
    case input::pipe:
        break;
    }
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    return {ends[0], ends[1]};
}

// The slave side of a terminal whose master is already closed.
int openhungup()
{
    const auto [master, slave] = openterminalsides();
    if (master >= 0)
        close(master);
    return slave;
}

std::string readrest(int fd)
{
    std::string rest;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        rest.append(buffer, static_cast<std::size_t>(n));
    return rest;
}

// A non-blocking pipe filled to the brim, and the driver's reading end of
// it, which stays open and unread until the command has ended.
struct outputends {
    int child = -1;
    int kept = -1;
};

outputends openfullpipe()
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    if (fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0)
        return {};
    const std::string block(4096, 'x');
    while (write(ends[1], block.data(), block.size()) > 0) {
    }
    if (errno != EAGAIN)
        return {};
    return {ends[1], ends[0]};
}

// Standard output: the capture file, /dev/full, a pipe whose reading end is
// already closed, a full pipe, or -1 for none at all.
outputends openoutput(const runcase &c, const std::string &capture)
{
    switch (c.to) {
    case output::captured:
    case output::overlimit:
        return {open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    case output::full:
        return {open("/dev/full", O_WRONLY)};
    case output::closed:
        return {};
    case output::hungup:
        return {openhungup()};
    case output::fullpipe:
        return openfullpipe();
    case output::brokenpipe:
        break;
    }
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    close(ends[0]);
    return {ends[1]};
}

// Feeds the bytes without ever blocking past the deadline; a command that
// stops reading leaves the rest unwritten, which is no fault.
void feed(int fd, const std::string &bytes, steady::time_point deadline)
{
    static_cast<void>(fcntl(fd, F_SETFL, O_NONBLOCK));
    std::size_t done = 0;
    while (done < bytes.size() && steady::now() < deadline) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 10) <= 0)
            continue;
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EAGAIN)
            return;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

// Waits for the command until the deadline; past it, ends its whole process
// group and reports no status.
int await(pid_t pid, steady::time_point deadline)
{
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (steady::now() >= deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Starts the command in the fixture folder, in a process group of its own,
// with its output captured in files.
outcome runcommand(const runcase &c)
{
    std::vector<std::string> words;
    if (!setup.runner.empty())
        words.push_back(setup.runner);
    if (!c.before.empty())
        words.insert(words.end(), {"--before", c.before});
    if (!c.tail.empty()) {
        const std::string tailpath = (setup.dir / "tail.bin").string();
        fixture::write(tailpath, c.tail);
        words.insert(words.end(), {"--launcher", setup.launcher, "--tail", tailpath});
    }
    words.push_back(setup.kalvex);
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string outpath = (setup.dir / "stdout").string();
    const std::string errpath = (setup.dir / "stderr").string();
    const std::string dir = setup.dir.string();

    const auto deadline = steady::now() + std::chrono::seconds(caseseconds);
    const inputends in = openinput(c);
    const outputends outends = openoutput(c, outpath);
    const int out = outends.child;
    const int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in.child < 0 || err < 0 || (out < 0 && c.to != output::closed))
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        std::signal(SIGPIPE, SIG_DFL);
        const bool ready = chdir(dir.c_str()) == 0 && dup2(in.child, 0) == 0 && dup2(err, 2) == 2 &&
                           (out < 0 ? close(1) == 0 : dup2(out, 1) == 1);
        const rlimit nothing{0, 0};
        if (!ready || (c.to == output::overlimit && setrlimit(RLIMIT_FSIZE, &nothing) != 0))
            _exit(126);
        for (const int fd : {in.child, in.feeder, in.kept, out, outends.kept, err})
            if (fd > 2)
                close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    for (const int fd : {in.child, out, err})
        if (fd >= 0)
            close(fd);
    outcome r;
    if (in.feeder >= 0) {
        feed(in.feeder, c.feed, deadline);
        // A terminal stays open until the command is done: closing it
        // would hang it up and end the input early.
        if (c.from != input::terminal)
            close(in.feeder);
    }
    r.status = pid > 0 ? await(pid, deadline) : -1;
    if (c.from == input::terminal)
        close(in.feeder);
    if (outends.kept >= 0)
        close(outends.kept);
    if (in.kept >= 0) {
        r.left = readrest(in.kept);
        close(in.kept);
    }
    r.out = c.to == output::captured || c.to == output::overlimit ? slurp(outpath) : "";
    r.err = slurp(errpath);
    return r;
}

std::string textlines(const std::string &s)
{
    if (setup.system == platform::posix || setup.system == platform::wasi)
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
    if ((c.needs & unavailable(setup.system)) != 0)
        GTEST_SKIP() << "needs what this platform does not have";
    if ((c.needs & nonroot) != 0 && geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    if (!c.tail.empty() && setup.launcher.empty())
        GTEST_SKIP() << "an exact command tail needs --launcher";
    const outcome r = runcommand(c);
    ASSERT_NE(r.status, -2) << "no end within " << caseseconds << " s: the command and its process group were ended";
    EXPECT_EQ(r.out, textlines(c.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    if (c.from == input::sharedpipe) {
        EXPECT_EQ(r.left, c.left) << "the command read past what it needs";
    }
    for (const auto &[name, before] : made) {
        const std::filesystem::path path = setup.dir / name;
        EXPECT_TRUE(std::filesystem::file_size(path) == before.size &&
                    std::filesystem::last_write_time(path) == before.changed)
            << name << " was written to";
    }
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
        if (a == "--runner" && i + 1 < argc) {
            // The cases run in their own folder: a runner named by its path
            // is found from there too.
            const std::string runner = argv[++i];
            setup.runner = runner.find('/') != std::string::npos ? std::filesystem::absolute(runner).string() : runner;
        } else if (a == "--windows")
            setup.system = platform::windows;
        else if (a == "--dos")
            setup.system = platform::dos;
        else if (a == "--wasi")
            setup.system = platform::wasi;
        else if (a == "--launcher" && i + 1 < argc)
            setup.launcher = std::filesystem::absolute(argv[++i]).string();
        else if (a.rfind("--", 0) != 0 && setup.kalvex.empty())
            setup.kalvex = std::filesystem::absolute(a).string();
        else {
            // An option this driver does not know, or one without its value,
            // is no command to test.
            setup.kalvex.clear();
            break;
        }
    }
    if (setup.kalvex.empty()) {
        std::fputs("usage: kalvex_e2e [gtest flags] KALVEX [--runner PROG] [--windows | --dos | --wasi]"
                   " [--launcher LAUNCH.COM]\n",
                   stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN); // a command that stops reading its input is no fault
    std::string dirtemplate = (std::filesystem::temp_directory_path() / "kalvex-e2e-XXXXXX").string();
    if (mkdtemp(dirtemplate.data()) == nullptr)
        return 2;
    setup.dir = dirtemplate;
    makefiles(setup.dir);
    // A runner's own temporary files go in here too, so that what a run
    // ended by the time bound leaves is removed with the rest.
    std::filesystem::create_directory(setup.dir / "tmp");
    setenv("TMPDIR", (setup.dir / "tmp").c_str(), 1);
    const int status = RUN_ALL_TESTS();
    std::filesystem::permissions(setup.dir / "locked.m1", std::filesystem::perms::owner_all);
    std::filesystem::remove_all(setup.dir);
    return status;
}
