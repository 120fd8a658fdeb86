// NorvaneEvents: the events relays on the session bus. /NorvaneE offers CreateEvents(), which
// makes a new relay at /NorvaneE/<n> and returns its path. A client connects one sink to a
// relay with Advise(bus_name, object_path) and disconnects it with Unadvise(); calls of
// OnGetFile and OnBeforeSendLine on the relay are passed on to that sink (interface
// org.brightmill.Norvane.NorvaneEEvents), the sink's changed line or its error going back to
// the caller. AfterReceive and AfterSend do nothing; Norvane itself raises no events. Sinks and
// relayed calls never cross from one relay to another.
//
// A relay lives as long as the client that created it is on the bus; a sink whose bus name
// disappears is dropped. Relayed calls never block the program: the sink's answer is awaited
// on the bus, and the caller's answer is sent when it arrives (or the bus's timeout ends it).
// At most kMaxRelays relays exist at once.
#pragma once

#include "BusCall.h"

#include <QDBusVirtualObject>

#include <map>
#include <memory>

class QDBusServiceWatcher;

namespace norvane {

class NorvaneEvents : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit NorvaneEvents(QObject *parent = nullptr);
    ~NorvaneEvents() override;

    static constexpr int kMaxRelays = 256;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    int relayCount() const { return int(m_relays.size()); }

Q_SIGNALS:
    void clientCalled(const QString &client);

private:
    struct Relay
    {
        QString creator;            // the client that created it
        QString sinkName, sinkPath; // empty while no sink is connected
        std::unique_ptr<QDBusServiceWatcher> sinkWatch;
    };

    void createEvents(const BusCall &call);
    void relayCall(int id, const BusCall &call);
    void advise(Relay &relay, const BusCall &call);
    void forward(const Relay &relay, const BusCall &call);
    void clientGone(const QString &name);

    std::map<int, Relay> m_relays;
    std::unique_ptr<QDBusServiceWatcher> m_creators;
    int m_nextId = 1;
};

} // namespace norvane
