// ReceiveRig: a station on a FakeLink with a recording panel and a line document, for the
// receive and auto-serve tests. The finish timer runs at once; bytes are delivered through the
// link's event as a port delivers them.
#pragma once

#include "fakes/FakeLink.h"
#include "fakes/RecordingPanel.h"
#include "fakes/TestDir.h"
#include "receive/ReceiveEngine.h"
#include "send/SendEngine.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace norvane {

struct ReceiveRig
{
    TestDir dir;
    RecordingPanel panel;
    LineDocument doc;
    FakeClock clock;
    FakeLink *link = nullptr;
    Station station{ProfileStore(dir.path()), panel, doc};

    ReceiveRig()
    {
        station.setClock(&clock);
        station.setLinkFactory([this](const QString &device) {
            auto l = std::make_unique<FakeLink>(device, &clock);
            link = l.get();
            return l;
        });
        station.sender().loopTimer().setInterval(0);
        station.receiver().finishedReceivingTimer().setInterval(0);
        Profile &p = station.profile();
        p.CommBaudRate = 38400;
        p.WaitForSignal = false;
        station.link();
    }

    Profile &profile() { return station.profile(); }
    ReceiveEngine &rx() { return station.receiver(); }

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
    template <typename F>
    bool until(F done, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) {
            station.pump();
            clock.advance(1000000);
        }
        return done();
    }
    QByteArray wire() const { return link->written(); }
};

} // namespace norvane
