// bench_receive: how fast the receive engine takes a long program from a pseudo-terminal, what it
// costs in CPU per byte, and how much memory the received program takes, side by side with a
// plain read loop over the same kind of pseudo-terminal in the same run.
//
// A child process plays a machine that punches as fast as the pseudo-terminal takes it (no
// pacing, no flow control): N lines of about 46 characters, then DC4. The parent is a headless
// station receiving into its line document, as `norvanectl receive` does. Figures: wall time,
// throughput, CPU time of the receiving process per byte, what that CPU would be at 115200 baud,
// and the peak resident memory against the program's size.
//
// Usage: bench_receive [LINES]   (default 1000000)
#include "common/CpuTime.h"
#include "config/IniFile.h"
#include "config/ProfileStore.h"
#include "receive/ReceiveEngine.h"
#include "serial/PortMap.h"
#include "station/HeadlessPanel.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace norvane;

namespace {

QByteArray makeProgram(int lines)
{
    QByteArray p;
    p.reserve(qsizetype(lines) * 48);
    p += "%\n";
    for (int i = 1; i <= lines; ++i) {
        p += "N";
        p += QByteArray::number(i);
        p += " G01 X123.456 Y-78.901 Z-2.5 F1500. S12000\n";
    }
    p += "%\n\x14";
    return p;
}

long peakKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// A machine on the master side of a fresh pseudo-terminal: waits for the receiver to open the
// slave, then writes the program as fast as it is taken.
pid_t startMachine(int master, const QByteArray &program)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    usleep(300000);
    const char *p = program.constData();
    qsizetype left = program.size();
    while (left > 0) {
        const ssize_t n = write(master, p, size_t(qMin<qsizetype>(left, 65536)));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                usleep(100);
                continue;
            }
            _exit(1);
        }
        p += n;
        left -= n;
    }
    // Keep the master open until the receiver has drained everything.
    usleep(2000000);
    _exit(0);
}

int openPty(QString *slavePath)
{
    int master = -1, slave = -1;
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0)
        return -1;
    close(slave);
    *slavePath = QString::fromLocal8Bit(name);
    return master;
}

struct Result
{
    double wall = 0, cpu = 0;
    qint64 bytes = 0;
    long peakKb = 0;
    int lines = 0;
};

// Baseline: a plain blocking read loop over the slave side, bytes counted and dropped.
Result plainRead(const QByteArray &program)
{
    QString slavePath;
    const int master = openPty(&slavePath);
    const pid_t child = startMachine(master, program);
    const int fd = open(QFile::encodeName(slavePath).constData(), O_RDONLY | O_NOCTTY);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    Result r;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer t;
    t.start();
    char buf[65536];
    while (r.bytes < program.size()) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        r.bytes += n;
    }
    r.wall = t.nsecsElapsed() / 1e9;
    r.cpu = processCpuSeconds() - cpu0;
    close(fd);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    return r;
}

Result receive(const QByteArray &program)
{
    QTemporaryDir dir;
    const QString userDir = dir.path() + u'/';
    QString slavePath;
    const int master = openPty(&slavePath);
    IniFile(userDir + QStringLiteral("DNC.ini"))
        .writeString(QStringLiteral("Bench"), QStringLiteral("CommPort"), QStringLiteral("1"));
    IniFile(PortMap::iniPath(userDir))
        .writeString(QStringLiteral("Ports"), QStringLiteral("COM1"), slavePath);
    const ProfileStore store(userDir);
    HeadlessPanel panel;
    panel.setQuiet(true);
    LineDocument doc;
    Station station(store, panel, doc);
    station.setMachineName(QStringLiteral("Bench"));
    Profile &p = station.profile();
    p = store.load(QStringLiteral("Bench"), Profile{});
    p.CommBaudRate = 115200;
    p.InBuffer = 125000;
    station.receiver().finishedReceivingTimer().setInterval(0);

    QEventLoop loop;
    QObject::connect(&station.receiver(), &ReceiveEngine::programReceived, &loop, &QEventLoop::quit);
    station.receive_command();
    const pid_t child = startMachine(master, program);
    Result r;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer t;
    t.start();
    loop.exec();
    r.wall = t.nsecsElapsed() / 1e9;
    r.cpu = processCpuSeconds() - cpu0;
    r.bytes = program.size();
    r.lines = doc.lineCount();
    r.peakKb = peakKb();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    return r;
}

void report(const char *name, const Result &r)
{
    const double nsPerByte = r.cpu * 1e9 / double(r.bytes);
    // 115200 baud, 10 bits a character: 11520 characters a second.
    const double coreAt115200 = nsPerByte * 11520 / 1e9 * 100;
    std::printf("%-16s %9.3f s  %8.2f MB/s  CPU %7.3f s  %7.1f ns/byte  %6.3f%% of a core at 115200 baud\n",
                name, r.wall, r.bytes / r.wall / 1e6, r.cpu, nsPerByte, coreAt115200);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QByteArray program = makeProgram(lines);
    const long baseKb = peakKb();
    std::printf("program: %d lines, %.1f MB\n", lines, program.size() / 1e6);

    const Result base = plainRead(program);
    report("plain read loop", base);
    const Result rx = receive(program);
    report("receive engine", rx);
    const double programMb = program.size() / 1e6;
    const double heldMb = (rx.peakKb - baseKb) * 1024 / 1e6;
    std::printf("lines stored: %d of %d\n", rx.lines, lines + 2);
    std::printf("peak memory: %.1f MB above start (the generated program itself is %.1f MB of that start), "
                "%.2f x the program\n",
                heldMb, programMb, heldMb / programMb);
    return rx.lines == lines + 2 ? 0 : 1;
}
