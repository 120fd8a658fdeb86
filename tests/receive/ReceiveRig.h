// ReceiveRig: the send rig's station on a FakeLink, for the receive and auto-serve tests. The
// finish timer runs at once; bytes are delivered through the link's event as a port delivers
// them.
#pragma once

#include "receive/AutoServer.h"
#include "receive/ReceiveEngine.h"
#include "send/SendRig.h"

#include <QtTest>

namespace norvane {

struct ReceiveRig : SendRig
{
    explicit ReceiveRig(const QString &sharedUserDir = {}) : SendRig(sharedUserDir)
    {
        station.receiver().finishedReceivingTimer().setInterval(0);
        profile().CommBaudRate = 38400;
    }

    ReceiveEngine &rx() { return station.receiver(); }
    AutoServer &server() { return station.autoServer(); }

    // Delivers bytes as one chunk from the port and lets the event loop run.
    void arrive(const QByteArray &bytes, int settleMs = 0)
    {
        link->inputNow(bytes);
        settle(settleMs);
    }
    void settle(int ms = 0)
    {
        QElapsedTimer t;
        t.start();
        do {
            station.pump();
            clock.advance(1000000);
        } while (t.elapsed() < ms);
    }
    // Runs events until `done` or `ms` pass.
    template <typename F> bool until(F done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            station.pump();
            clock.advance(1000000);
        }
        return done();
    }
};

} // namespace norvane
