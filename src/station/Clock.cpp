#include "Clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace norvane {

SystemClock::SystemClock()
{
    // Pacing sleeps are a fraction of a character time at high baud rates; the default timer
    // slack of 50 us would make every one of them late.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
}

qint64 SystemClock::nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void SystemClock::sleepNs(qint64 ns)
{
    if (ns <= 0)
        return;
    timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace norvane
