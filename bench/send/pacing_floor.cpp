// The least CPU a paced sender can spend on this machine: a bare loop that keeps the same few
// characters in flight as a send does (LinePacer's window, batch, reserve and sleep slack), sleeps until a
// batch fits and writes it to a pseudo-terminal whose other side is read at once by a second
// process. Nothing else happens in it: no events, no flow control, no lines, no encoding. Its CPU
// time per byte is the floor under any sender with that pacing here (the kernel's sleep and
// wake-up, the terminal's write); bench_send prints it beside the real sender.
// usage: pacing_floor [--baud N] [--frame 8N1] [--seconds N]
// prints: chars=N seconds=S cpu_s=C cpu_us_byte=U wakeups=W us_per_wakeup=P
#include "common/CpuTime.h"
#include "send/LinePacer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

qint64 monoNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int usage()
{
    std::fputs("usage: pacing_floor [--baud N] [--frame 8N1] [--seconds N]\n", stderr);
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    long baud = 9600;
    std::string frame = "8N1";
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--baud")
            baud = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--frame")
            frame = argv[++i];
        else if (a == "--seconds")
            seconds = std::strtod(argv[++i], nullptr);

        else
            return usage();
    }
    if (baud <= 0 || seconds <= 0 || frame.size() != 3)
        return usage();
    const int bits = 1 + (frame[0] - '0') + (frame[1] == 'N' ? 0 : 1) + (frame[2] - '0');
    const qint64 charNs = qint64(bits) * 1000000000 / baud;
    const qint64 total = qint64(double(baud) / bits * seconds);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pacing_floor: pseudo-terminal");
        return 1;
    }
    const int fd = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        std::perror("pacing_floor: pseudo-terminal");
        return 1;
    }
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    // The control's side: takes every character at once, as cncsim does.
    const pid_t reader = fork();
    if (reader == 0) {
        close(fd);
        char buf[4096];
        for (qint64 got = 0; got < total;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0 && errno != EINTR)
                _exit(0);
            got += std::max<ssize_t>(n, 0);
        }
        _exit(0);
    }

    norvane::LinePacer pacer;
    pacer.start(charNs);
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(pacer.sleepSlackNs()), 0, 0, 0);
    const char text[] = "N00010 G01 X100.125 Y-20.5 F250.\r\n";
    std::string data;
    while (qint64(data.size()) < 8192)
        data += text;
    qint64 sent = 0;
    qint64 wakeups = 0;
    const qint64 start = monoNs();
    const double cpu0 = processCpuSeconds();
    while (sent < total) {
        const qint64 wait = pacer.waitNs(monoNs(), total - sent);
        if (wait > 0) {
            const qint64 ns = std::min<qint64>(wait, 10000000);
            const timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
            nanosleep(&ts, nullptr);
            ++wakeups;
            continue;
        }
        const qint64 count =
            std::clamp<qint64>(pacer.room(monoNs()), 1, std::min<qint64>(total - sent, 4096));
        const ssize_t n = write(fd, data.data() + (sent % qint64(std::strlen(text))), size_t(count));
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            std::perror("pacing_floor: write");
            break;
        }
        if (n > 0) {
            pacer.written(monoNs(), n);
            sent += n;
        }
    }
    const double cpu = processCpuSeconds() - cpu0;
    const double secs = double(monoNs() - start) / 1e9;
    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    std::printf("chars=%lld seconds=%.2f cpu_s=%.3f cpu_us_byte=%.2f wakeups=%lld us_per_wakeup=%.1f\n",
                static_cast<long long>(sent), secs, cpu, sent ? cpu * 1e6 / double(sent) : 0.0,
                static_cast<long long>(wakeups), wakeups ? cpu * 1e6 / double(wakeups) : 0.0);
    return 0;
}
