// bench_editor: the NC editor against QPlainTextEdit, side by side in one run, on the targets
// for the editor: load a 1,000,000-line 46 MB program in 1 s or less (until the first screen
// is painted), append received lines at 2,000 lines/s or more at any document size, and hold
// the program in at most 3 times its file size. Also the cost of a painted screen with address
// colouring on and off.
#include "config/Profile.h"
#include "ui/NcEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <functional>

using namespace norvane;

namespace {
constexpr int kLines = 1'000'000;
constexpr int kAppend = 20'000;

qint64 rssBytes()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * 4096 : 0;
}

// A milling program of one million blocks, 46 bytes a block with CR LF on average.
QByteArray makeProgram()
{
    QByteArray out;
    out.reserve(47 * kLines);
    out += "%\r\nO1000 (BENCH PART)\r\n";
    for (int i = 2; i < kLines - 1; ++i) {
        char buf[96];
        const int n = std::snprintf(buf, sizeof buf, "N%07d G01 X%07.3f Y%08.3f Z-2.50 F1500\r\n", i,
                                    (i % 100000) / 100.0, (i % 7919) / 10.0);
        out.append(buf, n);
    }
    out += "M30\r\n%\r\n";
    return out;
}

QString receivedLine(int i) { return QStringLiteral("N%1 G01 X12.345 Y-6.789 F800").arg(i); }

struct Figures
{
    double loadMs = 0, appendEmptyRate = 0, appendFullRate = 0, memoryFactor = 0;
};

// Appends lines one at a time as a reception does, letting the event loop run (and paint)
// every 50 lines, as serial data arrives in bursts.
double appendRate(QWidget *w, const std::function<void(int)> &append)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kAppend; ++i) {
        append(i);
        if (i % 50 == 0) {
            w->repaint();
            QCoreApplication::processEvents();
        }
    }
    return kAppend / (t.nsecsElapsed() / 1e9);
}

Figures benchNcEditor(const QString &path, qint64 fileSize)
{
    Figures f;
    const qint64 before = rssBytes();
    {
        NcEditor ed;
        ed.resize(900, 700);
        ed.show();
        QCoreApplication::processEvents();
        f.appendEmptyRate = appendRate(&ed, [&](int i) { ed.document().appendLine(receivedLine(i)); });
        QElapsedTimer t;
        t.start();
        QString err;
        if (!ed.loadFile(path, &err))
            std::fprintf(stderr, "load failed: %s\n", qPrintable(err));
        ed.viewport()->repaint();
        f.loadMs = t.nsecsElapsed() / 1e6;
        f.memoryFactor = double(rssBytes() - before) / double(fileSize);
        f.appendFullRate = appendRate(&ed, [&](int i) { ed.document().appendLine(receivedLine(i)); });

        // Painting a screen, colouring off and on (five addresses and comments).
        Profile p;
        p.UseColorHighlight = true;
        p.Address1 = QStringLiteral("X");
        p.Color1 = 0x0000FF;
        p.Address2 = QStringLiteral("Y");
        p.Color2 = 0xFF0000;
        p.Address3 = QStringLiteral("Z");
        p.Color3 = 0xFF00FF;
        p.Address4 = QStringLiteral("G");
        p.Bold4 = true;
        p.Address5 = QStringLiteral("F");
        p.BackColor5 = 0x00FFFF;
        for (bool on : {false, true}) {
            ed.addressColours().set_address_colors(p);
            ed.addressColours().setEnabled(on);
            QElapsedTimer s;
            s.start();
            for (int k = 0; k < 200; ++k) {
                ed.verticalScrollBar()->setValue(k * 4999);
                ed.viewport()->repaint();
            }
            std::printf("  NcEditor screen paint, colouring %-3s: %.2f ms\n", on ? "on" : "off",
                        s.nsecsElapsed() / 1e6 / 200);
        }
    }
    return f;
}

Figures benchPlainTextEdit(const QString &path, qint64 fileSize)
{
    Figures f;
    const qint64 before = rssBytes();
    {
        QPlainTextEdit ed;
        ed.resize(900, 700);
        ed.show();
        QCoreApplication::processEvents();
        f.appendEmptyRate = appendRate(&ed, [&](int i) { ed.appendPlainText(receivedLine(i)); });
        QElapsedTimer t;
        t.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return f;
        ed.setPlainText(QString::fromLatin1(file.readAll()));
        ed.viewport()->repaint();
        f.loadMs = t.nsecsElapsed() / 1e6;
        f.memoryFactor = double(rssBytes() - before) / double(fileSize);
        f.appendFullRate = appendRate(&ed, [&](int i) { ed.appendPlainText(receivedLine(i)); });
    }
    return f;
}

void row(const char *name, const Figures &f)
{
    std::printf("  %-15s %10.0f %14.0f %14.0f %10.2fx\n", name, f.loadMs, f.appendEmptyRate, f.appendFullRate,
                f.memoryFactor);
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.nc"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeProgram()) < 0)
            return 1;
    }
    const qint64 size = QFile(path).size();
    std::printf("program: %d lines, %.1f MB\n", kLines, size / 1e6);
    const Figures mine = benchNcEditor(path, size);
    const Figures plain = benchPlainTextEdit(path, size);
    std::printf("  %-15s %10s %14s %14s %11s\n", "component", "load ms", "append/s empty", "append/s 1M",
                "memory");
    row("NcEditor", mine);
    row("QPlainTextEdit", plain);
    std::printf("  targets          %10s %14s %14s %11s\n", "<= 1000", ">= 2000", ">= 2000", "<= 3x");
    const bool ok = mine.loadMs <= 1000 && mine.appendEmptyRate >= 2000 && mine.appendFullRate >= 2000 &&
                    mine.memoryFactor <= 3;
    std::printf("NcEditor %s the targets\n", ok ? "meets" : "MISSES");
    return 0;
}
