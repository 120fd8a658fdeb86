// cncsim: a virtual machine control on a pseudo-terminal. It receives programs at the line's real
// character rate with a receive buffer and XON/XOFF at its water marks, punches programs in ASCII,
// EIA or ISO, and plays auto-serve sessions. Options: see usage() and the README.
#include "Machine.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

using namespace cncsim;

namespace {

// Writes the option summary to `to`. `--help` sends it to stdout and exits 0; an unknown option
// sends it to stderr and exits 1.
void usage(FILE *to)
{
    std::fputs(
        "usage: cncsim [OPTIONS]\n"
        "Line:\n"
        "  --device PATH        use this tty (a socat link, /dev/pts/N); default: make a pty pair and\n"
        "                       print \"DEVICE <path>\" as the first line on stdout\n"
        "  --baud N             line speed (9600)\n"
        "  --frame DPS          data bits, parity N/E/O, stop bits: 7E2, 8N1, ... (8N1)\n"
        "  --unpaced            take and punch characters as fast as they come (no line rate)\n"
        "Receive buffer:\n"
        "  --buffer N           receive buffer size (256)\n"
        "  --high H --low L     water marks for DC3 and DC1 (3/4 and 1/4 of the buffer)\n"
        "  --drain-cps N        characters per second the control takes from the buffer (0: at once)\n"
        "  --hold               start in feed hold: nothing is taken until the panel says \"start\"\n"
        "  --no-flow            no XON/XOFF\n"
        "  --panel              operator commands on stdin: hold, start, take N, status\n"
        "Receiving:\n"
        "  --output FILE        what arrived, byte for byte (decoded with --decode)\n"
        "  --decode             store received characters decoded from --code\n"
        "  --end LIST           end conditions: dc4, percent (second \"%\" line), none (dc4,percent)\n"
        "  --idle-ms N          end after N ms without a character (after the first)\n"
        "  --remote-start MS    send DC1 MS ms after start to start a send waiting for the machine\n"
        "  --remote-repeat MS   repeat that DC1 every MS ms until the first character arrives\n"
        "Punching:\n"
        "  --punch FILE         punch FILE instead of receiving\n"
        "  --code ascii|eia|iso tape code for punching and decoding (ascii)\n"
        "  --eob crlf|lfcrcr|lf|cr  end of block when punching (crlf)\n"
        "  --dc2 --dc4          DC2 before, DC4 after the punched program\n"
        "  --percent            a \"%\" line before and after the punched program\n"
        "  --delay MS           wait MS ms before the first step\n"
        "Sessions:\n"
        "  --session FILE       play a session script (punch, punch-text, receive, wait, dc1)\n"
        "  --demo-requests      play auto-serve requests now and then, for ever\n"
        "  --demo-interval MS   pause between demo requests (15000)\n"
        "  --demo-dir DIR       save the answers there as answer-N.nc\n"
        "Other:\n"
        "  --report FILE        key=value report at the end (\"-\" for stdout)\n"
        "  --timeout-ms N       stop after N ms in any case (exit code 3)\n"
        "  --tick-ms N          take and give characters at most every N ms while the line is busy, as\n"
        "                       a UART with a FIFO does (0: every character); for many controls at once\n",
        to);
}

// Accepts only when from_chars consumes the whole string and the value is not negative. "12x"
// stops early and is rejected, "-5" parses but fails v >= 0, and an empty or out-of-range string
// sets ec.
bool toInt(std::string_view s, int &v)
{
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && v >= 0;
}

// Only records that a stop was asked for; nothing is written from inside the handler.
void onSignal(int) { Machine::s_stopSignal = 1; }

// Puts the tty in raw mode with reads that return as soon as one byte is there. Only the baud rate
// of `line` is applied here; character size and parity stay as cfmakeraw leaves them.
bool makeRaw(int fd, const LineFormat &line)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Any rate not listed below, 9600 included, is set as B9600; 300, for example, also gives
    // 9600.
    speed_t speed = B9600;
    switch (line.baud) {
    case 1200: speed = B1200; break;
    case 2400: speed = B2400; break;
    case 4800: speed = B4800; break;
    case 19200: speed = B19200; break;
    case 38400: speed = B38400; break;
    case 57600: speed = B57600; break;
    case 115200: speed = B115200; break;
    default: break;
    }
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // TCSANOW applies the settings at once, without waiting for pending output to drain.
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

} // namespace

// Parses the options into `opt`, builds the steps to play, opens the line, sets up signals, prints
// the device line and hands everything to Machine::run, whose result becomes the exit code.
int main(int argc, char **argv)
{
    Options opt;
    int baud = 9600;
    std::string frame = "8N1";
    // Options are taken in order, so a repeated option's last value wins.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Consumes the next argument by advancing `i`; an option given last, with nothing after
        // it, ends the program with exit code 1.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "cncsim: %s needs a value\n", argv[i]);
                std::exit(1);
            }
            return argv[++i];
        };
        // After value() has advanced `i` to the value, argv[i - 1] is the option name: "--baud x"
        // reports "--baud: not a number: x".
        const auto number = [&]() {
            int v = 0;
            const std::string_view s = value();
            if (!toInt(s, v)) {
                std::fprintf(stderr, "cncsim: %s: not a number: %s\n", argv[i - 1], std::string(s).c_str());
                std::exit(1);
            }
            return v;
        };
        if (a == "--device")
            opt.device = value();
        else if (a == "--baud")
            baud = number();
        else if (a == "--frame")
            frame = value();
        else if (a == "--unpaced")
            opt.unpaced = true;
        else if (a == "--buffer")
            opt.bufferSize = number();
        else if (a == "--high")
            opt.highMark = number();
        else if (a == "--low")
            opt.lowMark = number();
        else if (a == "--drain-cps")
            opt.drainCps = number();
        else if (a == "--hold")
            opt.feedHold = true;
        else if (a == "--no-flow")
            opt.xonXoff = false;
        else if (a == "--panel")
            opt.panel = true;
        else if (a == "--output")
            opt.outputPath = value();
        else if (a == "--decode")
            opt.decode = true;
        else if (a == "--end") {
            // The list is searched for substrings, so order and separators do not matter.
            // "dc4,percent" turns both ends on, and "none" contains neither, so both are off.
            const std::string_view list = value();
            opt.endOnDc4 = list.find("dc4") != std::string_view::npos;
            opt.endOnPercent = list.find("percent") != std::string_view::npos;
        } else if (a == "--idle-ms")
            opt.idleMs = number();
        else if (a == "--remote-start")
            opt.remoteStartMs = number();
        else if (a == "--remote-repeat")
            opt.remoteRepeatMs = number();
        else if (a == "--punch")
            opt.punchPath = value();
        else if (a == "--code") {
            // The value has already been consumed; an unknown name stops at once with exit code 1.
            const auto code = parseTapeCode(value());
            if (!code) {
                std::fprintf(stderr, "cncsim: --code is ascii, eia or iso\n");
                return 1;
            }
            opt.punch.code = *code;
        } else if (a == "--eob") {
            const auto eob = parseEndOfBlock(value());
            if (!eob) {
                std::fprintf(stderr, "cncsim: --eob is crlf, lfcrcr, lf or cr\n");
                return 1;
            }
            opt.punch.eob = *eob;
        } else if (a == "--dc2")
            opt.punch.dc2 = true;
        else if (a == "--dc4")
            opt.punch.dc4 = true;
        else if (a == "--percent")
            opt.punch.percent = true;
        else if (a == "--delay")
            opt.delayMs = number();
        else if (a == "--tick-ms")
            opt.tickMs = number();
        else if (a == "--session")
            opt.sessionPath = value();
        else if (a == "--demo-requests")
            opt.demo = true;
        else if (a == "--demo-interval")
            opt.demoIntervalMs = number();
        else if (a == "--demo-dir")
            opt.demoDir = value();
        else if (a == "--report")
            opt.reportPath = value();
        else if (a == "--timeout-ms")
            opt.timeoutMs = number();
        else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "cncsim: unknown option %s\n", argv[i]);
            usage(stderr);
            return 1;
        }
    }
    // Baud and frame are checked together only after all options are read, so their order on the
    // command line does not matter.
    const auto line = LineFormat::parse(baud, frame);
    if (!line) {
        std::fprintf(stderr, "cncsim: bad line parameters %d %s\n", baud, frame.c_str());
        return 1;
    }
    opt.line = *line;
    // number() never yields a negative value, so bufferSize < 1 means a buffer of 0. With a buffer
    // of 256, a high mark of 300 is refused, and so is low 100 with high 100.
    if (opt.bufferSize < 1 || opt.high() > opt.bufferSize || opt.low() >= opt.high()) {
        std::fprintf(stderr, "cncsim: need 0 <= low < high <= buffer\n");
        return 1;
    }

    // What to play.
    std::vector<Step> steps;
    // A session file wins over --punch, and --punch wins over the default single receive. With
    // --demo-requests and neither file, `steps` stays empty.
    if (!opt.sessionPath.empty()) {
        std::string script, error;
        if (!readFile(opt.sessionPath, script)) {
            std::fprintf(stderr, "cncsim: cannot read %s\n", opt.sessionPath.c_str());
            return 1;
        }
        if (!parseSession(script, steps, error)) {
            std::fprintf(stderr, "cncsim: %s: %s\n", opt.sessionPath.c_str(), error.c_str());
            return 1;
        }
    } else if (!opt.punchPath.empty()) {
        // The whole punch file becomes the text of one Punch step.
        Step punch;
        punch.kind = Step::Kind::Punch;
        if (!readFile(opt.punchPath, punch.text)) {
            std::fprintf(stderr, "cncsim: cannot read %s\n", opt.punchPath.c_str());
            return 1;
        }
        steps.push_back(punch);
    } else if (!opt.demo) {
        // The receive step carries the output path and the remote DC1 start and repeat times.
        Step receive;
        receive.kind = Step::Kind::Receive;
        receive.file = opt.outputPath;
        receive.startMs = opt.remoteStartMs;
        receive.repeatMs = opt.remoteRepeatMs;
        steps.push_back(receive);
    }

    // The line: our own pty pair, or the given device.
    int fd = -1;
    // Stays -1 when a device is given, so the final close happens only for a pair made here.
    int holdFd = -1;
    std::string path = opt.device;
    if (path.empty()) {
        // The master side is non-blocking and not made the controlling terminal. grantpt and
        // unlockpt must succeed before the slave side can be opened.
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || !ptsname(fd)) {
            std::fprintf(stderr, "cncsim: cannot make a pseudo-terminal: %s\n", std::strerror(errno));
            return 2;
        }
        // ptsname returns a static buffer, so the name is copied into `path` before any other
        // call.
        path = ptsname(fd);
        // Holding the far side open keeps the pair alive while the PC closes and reopens its port,
        // and lets us set it raw so nothing is echoed before the PC sets its own line settings.
        holdFd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Failing to open the slave side or to make it raw is a line error, exit code 2, the same
        // as failing to make the pair.
        if (holdFd < 0 || !makeRaw(holdFd, opt.line)) {
            std::fprintf(stderr, "cncsim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return 2;
        }
    } else {
        // A given device is opened non-blocking without becoming the controlling terminal; failure
        // exits with 2.
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            std::fprintf(stderr, "cncsim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return 2;
        }
        // Settings are applied only to a real tty, and a failure here does not stop the run; any
        // other file is used as it is.
        if (isatty(fd))
            makeRaw(fd, opt.line);
    }
    // Non-blocking stdin lets the panel reads return at once when no command is waiting.
    if (opt.panel)
        fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);

    // SIGINT and SIGTERM end the run with the output and report written; they are delivered only while
    // the machine sleeps in ppoll, so no step is cut in half.
    struct sigaction sa
    {
    };
    // sa_flags stays zero from the value-initialisation above, so SA_RESTART is not set.
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a peer that has gone returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // From here on both signals stay pending until a wait that installs a mask without them lets
    // them through.
    sigprocmask(SIG_BLOCK, &block, nullptr);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); // wake on the character clock, not 50 us late

    // The line is printed for a given device as well as for a pair made here. The flush matters
    // because stdout on a pipe is fully buffered, and a reader waiting for this line would
    // otherwise block.
    std::printf("DEVICE %s\n", path.c_str());
    std::fflush(stdout);

    Machine machine(opt, fd, holdFd);
    // The steps are moved into the machine, and its return value is what main returns.
    const int code = machine.run(std::move(steps));
    close(fd);
    if (holdFd >= 0)
        close(holdFd);
    return code;
}
