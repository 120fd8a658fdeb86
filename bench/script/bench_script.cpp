// bench_script: what an output script costs a send, side by side with the same work without a
// script in one run.
//  (a) the output step alone: a script that reads the IO line, changes the feed word with
//      ReplaceValue_S and writes the line back, against the same ReplaceValue_S called from C++;
//  (b) an unpaced send (a dry run into memory) of the same program with and without the
//      script: the cost per line that the script adds to everything else a send does;
//  (c) a by-character send at 115200 baud over a pseudo-terminal with and without the script,
//      against the line rate (10 bits per character).
//
// Usage: bench_script [LINES]   (default 200000 for a and b; c sends LINES/100, at least 1500)
#include "config/IniFile.h"
#include "config/ProfileStore.h"
#include "nctext/NcWords.h"
#include "script/ScriptHost.h"
#include "send/SendEngine.h"
#include "serial/MemoryLink.h"
#include "serial/PortMap.h"
#include "station/Clock.h"
#include "station/HeadlessPanel.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace norvane;

namespace {

QStringList makeProgram(int lines)
{
    QStringList p;
    p.reserve(lines);
    for (int i = 1; i <= lines; ++i)
        p << QStringLiteral("N%1 G01 X12.5 Y-7.25 F1500").arg(i);
    return p;
}

qint64 programChars(const QStringList &lines)
{
    qint64 n = 0;
    for (const QString &l : lines)
        n += l.size() + 2; // CR LF
    return n;
}

struct Bench
{
    QTemporaryDir dir;
    HeadlessPanel panel{stderr};
    LineDocument doc;
    Station station{ProfileStore(dir.path() + u'/'), panel, doc};
    ScriptHost host{station};
    QString script = dir.filePath(QStringLiteral("feed.pcu"));

    Bench()
    {
        panel.setQuiet(true);
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("local sdo = require \"ScriptDesignOps\"\n"
                "sdo.SetIOLine(sdo.ReplaceValue_S(\"F\", 250, sdo.GetIOLine()))\n");
        f.close();
        Profile &p = station.profile();
        p.WaitForSignal = false;
        p.SendChar20 = false;
        p.CommHandshake = 0;
        p.CommBaudRate = 115200;
        p.CommDataBits = 8;
        p.CommParity = QStringLiteral("N");
        p.CommStopBits = 1;
    }

    // Sends the document; returns the seconds it took.
    double send()
    {
        QEventLoop loop;
        bool ended = false;
        const auto c = QObject::connect(&station, &Station::sendEnded, &loop, [&] {
            ended = true;
            loop.quit();
        });
        QElapsedTimer t;
        t.start();
        station.send_command();
        if (!ended)
            loop.exec();
        QObject::disconnect(c);
        return double(t.nsecsElapsed()) / 1e9;
    }
};

void outputStep(int lines)
{
    const QStringList program = makeProgram(lines);
    QList<QByteArray> wire;
    for (const QString &l : program)
        wire << l.toLatin1();

    Bench b;
    b.station.profile().OutputFilter = b.script;
    b.host.load_filter(ScriptHost::Output);
    QElapsedTimer t;
    t.start();
    qint64 sink = 0;
    for (const QByteArray &l : wire)
        sink += b.host.filterOutput(l).size();
    const double script = double(t.nsecsElapsed()) / 1e9;

    t.restart();
    for (const QByteArray &l : wire)
        sink += ReplaceValue_S(QStringLiteral("F"), 250, QString::fromLatin1(l)).toLatin1().size();
    const double native = double(t.nsecsElapsed()) / 1e9;
    std::printf("(a) output step, %d lines (checksum %lld)\n", lines, static_cast<long long>(sink));
    std::printf("    script  %10.0f lines/s  %7.2f us/line\n", lines / script, script * 1e6 / lines);
    std::printf("    C++     %10.0f lines/s  %7.2f us/line\n", lines / native, native * 1e6 / lines);
}

void drySend(int lines)
{
    const QStringList program = makeProgram(lines);
    double times[2] = {0, 0};
    for (int withScript = 0; withScript < 2; ++withScript) {
        Bench b;
        VirtualClock clock;
        b.station.setClock(&clock);
        b.station.setLinkFactory([](const QString &device) { return std::make_unique<MemoryLink>(device); });
        b.doc.setLines(program);
        if (withScript)
            b.station.profile().OutputFilter = b.script;
        times[withScript] = b.send();
    }
    std::printf("(b) dry-run send by character, %d lines\n", lines);
    std::printf("    without script %7.2f s  %7.2f us/line\n", times[0], times[0] * 1e6 / lines);
    std::printf("    with script    %7.2f s  %7.2f us/line  (+%.2f us/line)\n", times[1],
                times[1] * 1e6 / lines, (times[1] - times[0]) * 1e6 / lines);
}

void pacedSend(int lines)
{
    const QStringList program = makeProgram(lines);
    const qint64 chars = programChars(program);
    std::printf("(c) by-character send at 115200 baud over a pseudo-terminal, %d lines, %lld characters\n",
                lines, static_cast<long long>(chars));
    for (int withScript = 0; withScript < 2; ++withScript) {
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            std::printf("    no pseudo-terminal: skipped\n");
            return;
        }
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        const QString device = QString::fromLocal8Bit(ttyname(slave));
        Bench b;
        IniFile(PortMap::iniPath(b.dir.path() + u'/'))
            .writeString(QStringLiteral("Ports"), QStringLiteral("COM1"), device);
        b.station.profile().CommPort = 1;
        b.doc.setLines(program);
        if (withScript)
            b.station.profile().OutputFilter = b.script;
        std::atomic<qint64> got{0};
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            char buf[4096];
            int idle = 0;
            while (!stop || idle < 100) { // after the end, what is still in the terminal
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) {
                    got += n;
                    idle = 0;
                } else {
                    ++idle;
                    usleep(200);
                }
            }
        });
        fcntl(master, F_SETFL, O_NONBLOCK);
        const double s = b.send();
        stop = true;
        reader.join();
        b.station.comm_close();
        close(master);
        close(slave);
        // The script lengthens each line ("F1500" becomes "F250.0"): the line time is that of
        // the characters that went out.
        const double wireSeconds = double(got.load()) * 10 / 115200;
        std::printf("    %-15s %6.2f s  %5.1f %% of the line rate  (%lld characters)\n",
                    withScript ? "with script" : "without script", s, 100 * wireSeconds / s,
                    static_cast<long long>(got.load()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 200000;
    outputStep(lines);
    drySend(lines);
    pacedSend(std::max(1500, lines / 100));
    return 0;
}
