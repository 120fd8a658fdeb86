// SendRig: a station on a FakeLink with a virtual clock, a recording panel and a line document,
// for the send tests. The line timer ticks at once so by-line sends run without waiting.
#pragma once

#include "fakes/FakeLink.h"
#include "fakes/RecordingPanel.h"
#include "fakes/TestDir.h"
#include "send/SendEngine.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace norvane {

struct SendRig
{
    TestDir dir;
    RecordingPanel panel;
    LineDocument doc;
    FakeClock clock;
    FakeLink *link = nullptr;
    QString userDir; // the station's user files directory: `dir` unless another rig's is shared
    Station station{ProfileStore(userDir), panel, doc};
    QSignalSpy ended{&station, &Station::sendEnded};

    explicit SendRig(const QString &sharedUserDir = {})
        : userDir(sharedUserDir.isEmpty() ? dir.path() : sharedUserDir)
    {
        station.setClock(&clock);
        station.setLinkFactory([this](const QString &device) {
            auto l = std::make_unique<FakeLink>(device, &clock);
            link = l.get();
            return l;
        });
        station.sender().loopTimer().setInterval(0);
        Profile &p = station.profile();
        p.CommBaudRate = 9600;
        p.CommDataBits = 7;
        p.CommParity = QStringLiteral("E");
        p.CommStopBits = 2;
        p.WaitForSignal = false;
        p.SendChar20 = false;
        station.link(); // the fake exists before the test scripts it
    }

    Profile &profile() { return station.profile(); }
    void program(const QStringList &lines) { doc.setLines(lines); }

    // What send() and waitEnded() give when the send has not ended.
    static constexpr SendOutcome kNotEnded = SendOutcome(-1);

    // Sends and processes events until the send ends (or `ms` of real time pass).
    SendOutcome send(int ms = 5000)
    {
        station.send_command();
        return waitEnded(ms);
    }
    SendOutcome waitEnded(int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (ended.isEmpty() && t.elapsed() < ms) {
            station.pump();
            clock.advance(1000000); // time passes while the event loop idles
        }
        return ended.isEmpty() ? kNotEnded : ended.last().at(0).value<SendOutcome>();
    }
    QByteArray wire() const { return link->written(); }
};

// The lines as ASCII with CR LF, the default encoding of the rig.
inline QByteArray crlf(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

} // namespace norvane
