// AutomationServer: Norvane on the user's session bus. Registers the automation object, the
// events relays and the window messages, then takes the service name org.brightmill.Norvane
// (in this order, so that a call that starts the program finds its objects). Only the session
// bus is used; nothing listens on the system bus or the network.
//
// Clients are tracked by their unique bus names: every client that calls a member is watched,
// and when the program was started by the bus (the AUTOMATION or EMBEDDING switch) the
// lastClientGone signal tells the front-end to close once the last of them has left the bus
// (or when none has called within kIdleGraceMs of the start). A program started by the operator
// keeps running.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

class QDBusServiceWatcher;

namespace norvane {

class AutomationHost;
class Norvanex;
class NorvaneEvents;
class WindowMessages;

class AutomationServer : public QObject
{
    Q_OBJECT
public:
    AutomationServer(AutomationHost &host, const QDBusConnection &connection, QObject *parent = nullptr);
    ~AutomationServer() override;

    static constexpr int kIdleGraceMs = 30000;

    enum class Start {
        Serving,   // the objects are registered and the name is ours
        NameTaken, // another copy of Norvane owns the name
        Failed,    // no bus, or the objects could not be registered (see error)
    };
    Start start(QString *error);

    // The program was started by the bus: it is to end when its last client has gone.
    void endWhenUnused(bool on);
    // The clients that called a member and are still on the bus.
    QStringList clients() const;
    NorvaneEvents &events() { return *m_events; }

Q_SIGNALS:
    void lastClientGone();

private:
    void clientCalled(const QString &name);
    void clientGone(const QString &name);

    QDBusConnection m_connection;
    std::unique_ptr<Norvanex> m_norvanex;
    std::unique_ptr<NorvaneEvents> m_events;
    std::unique_ptr<WindowMessages> m_window;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    QSet<QString> m_clients;
    QTimer m_idle;
    bool m_endWhenUnused = false;
    bool m_registered = false;
    bool m_ownsName = false;
};

} // namespace norvane
