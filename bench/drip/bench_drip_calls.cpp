// The sibling's walk through a program as a drip feed makes it (AtEnd, CurrentLine, Advance per
// line), without a port: the wall and CPU time per line spent in the round trips on the session
// bus. Run under the bus the stand-in sibling is on (bench_drip starts both).
// usage: bench_drip_calls [LINES_EXPECTED]
#include "external/VistaroClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <ctime>

using namespace norvane;

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString why;
    std::unique_ptr<VistaroClient> sibling = VistaroClient::connect(&why);
    if (!sibling) {
        std::fprintf(stderr, "bench_drip_calls: %s\n", qPrintable(why));
        return 2;
    }
    int kind = 0;
    if (!sibling->begin(QString()) || !sibling->controlKind(&kind) || !sibling->position(0)) {
        std::fprintf(stderr, "bench_drip_calls: %s\n", qPrintable(sibling->lastError()));
        return 2;
    }
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    qint64 lines = 0;
    for (bool end = false;;) {
        if (!sibling->atEnd(&end)) {
            std::fprintf(stderr, "bench_drip_calls: %s\n", qPrintable(sibling->lastError()));
            return 2;
        }
        if (end)
            break;
        QString line;
        if (!sibling->currentLine(&line) || !sibling->advance()) {
            std::fprintf(stderr, "bench_drip_calls: %s\n", qPrintable(sibling->lastError()));
            return 2;
        }
        ++lines;
    }
    const double secs = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    std::printf("lines=%lld calls=%lld wall_s=%.3f cpu_s=%.3f wall_us_per_line=%.1f cpu_us_per_line=%.1f\n",
                lines, lines * 3 + 1, secs, cpu, lines ? secs * 1e6 / double(lines) : 0.0,
                lines ? cpu * 1e6 / double(lines) : 0.0);
    return 0;
}
