// Clock: the time base of a station's pacing. SystemClock reads the monotonic clock and sleeps
// for real; VirtualClock only counts (sleeping advances it at once), for dry runs and tests, so
// that pacing logic can be checked without waiting and without asserting on wall-clock speed.
#pragma once

#include <QtGlobal>

namespace norvane {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 nowNs() = 0;
    virtual void sleepNs(qint64 ns) = 0;
    // How late a sleep may end: sleeps of many threads that end within it are woken together.
    virtual void setSleepSlackNs(qint64 ns) { (void)ns; }
};

class SystemClock : public Clock
{
public:
    qint64 nowNs() override;
    void sleepNs(qint64 ns) override;
    void setSleepSlackNs(qint64 ns) override { m_slackNs = ns; }

private:
    qint64 m_slackNs = 1000;
};

class VirtualClock : public Clock
{
public:
    qint64 nowNs() override { return m_now; }
    void sleepNs(qint64 ns) override
    {
        if (ns > 0)
            advance(ns);
    }
    virtual void advance(qint64 ns) { m_now += ns; }

protected:
    qint64 m_now = 0;
};

} // namespace norvane
