#include "Clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace norvane {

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
    // The slack belongs to the sleeping thread (a station of the server runs in its own).
    thread_local qint64 slackSet = -1;
    if (slackSet != m_slackNs) {
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_slackNs), 0, 0, 0);
        slackSet = m_slackNs;
    }
    timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace norvane
