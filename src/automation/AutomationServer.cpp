/*
 * Puts the automation objects on the session bus, takes the service name and tracks the unique
 * names of callers. The three objects report each caller through clientCalled, which adds the name
 * to a service watcher whose unregistration signal drives clientGone. With endWhenUnused on,
 * lastClientGone fires when the set empties, or from the idle timer when nobody calls within the
 * grace time. start() registers the objects before asking for the name, and the destructor
 * withdraws both.
 */
#include "AutomationServer.h"

#include "AutomationNames.h"
#include "NorvaneEvents.h"
#include "Norvanex.h"
#include "WindowMessages.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace norvane {

AutomationServer::AutomationServer(AutomationHost &host, const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection), m_norvanex(std::make_unique<Norvanex>(host)),
      m_events(std::make_unique<NorvaneEvents>()), m_window(std::make_unique<WindowMessages>(host)),
      m_watcher(std::make_unique<QDBusServiceWatcher>())
{
    m_watcher->setConnection(m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, this, &AutomationServer::clientGone);
    connect(m_norvanex.get(), &Norvanex::clientCalled, this, &AutomationServer::clientCalled);
    connect(m_events.get(), &NorvaneEvents::clientCalled, this, &AutomationServer::clientCalled);
    connect(m_window.get(), &WindowMessages::clientCalled, this, &AutomationServer::clientCalled);
    // The idle timer covers a bus start after which no client ever calls: clientGone never runs
    // then, so nothing else would emit lastClientGone.
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleGraceMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_endWhenUnused && m_clients.isEmpty())
            Q_EMIT lastClientGone();
    });
}

AutomationServer::~AutomationServer()
{
    // The name is given up only if start() won it; a name owned by another copy is never touched.
    if (m_ownsName && m_connection.interface())
        m_connection.interface()->unregisterService(QLatin1StringView(bus::kService));
    if (m_registered) {
        m_connection.unregisterObject(QLatin1StringView(bus::kNorvanexPath));
        // UnregisterTree also removes the numbered relay paths beneath the events path.
        m_connection.unregisterObject(QLatin1StringView(bus::kEventsPath), QDBusConnection::UnregisterTree);
        m_connection.unregisterObject(QLatin1StringView(bus::kWindowPath));
    }
}

AutomationServer::Start AutomationServer::start(QString *error)
{
    QDBusConnectionInterface *bus = m_connection.interface();
    if (!m_connection.isConnected() || !bus) {
        if (error)
            *error = m_connection.lastError().message();
        return Start::Failed;
    }
    const QString service = QLatin1StringView(bus::kService);
    // A running copy owns the name: nothing is registered here.
    if (bus->isServiceRegistered(service).value())
        return Start::NameTaken;
    if (!m_registered) {
        // The && chain stops at the first registration that fails, so the later objects are not
        // registered.
        m_registered =
            m_connection.registerVirtualObject(QLatin1StringView(bus::kNorvanexPath), m_norvanex.get()) &&
            m_connection.registerVirtualObject(QLatin1StringView(bus::kEventsPath), m_events.get(),
                                               QDBusConnection::SubPath) &&
            m_connection.registerVirtualObject(QLatin1StringView(bus::kWindowPath), m_window.get());
        if (!m_registered) {
            if (error)
                *error = QStringLiteral("Cannot register the automation objects on the session bus");
            m_registered = true; // whatever was registered is withdrawn on destruction
            return Start::Failed;
        }
    }
    // DontQueueService makes a taken name a refusal rather than a wait, so the outcome is known at
    // once; a copy that took the name between the check above and this call leads to NameTaken
    // here.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = bus->registerService(
        service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!r.isValid()) {
        if (error)
            *error = r.error().message();
        return Start::Failed;
    }
    if (r.value() != QDBusConnectionInterface::ServiceRegistered)
        return Start::NameTaken;
    m_ownsName = true;
    return Start::Serving;
}

void AutomationServer::endWhenUnused(bool on)
{
    m_endWhenUnused = on;
    // The timer runs only while the flag is on and the set is empty; turning the flag off, or
    // turning it on while clients exist, stops it.
    if (on && m_clients.isEmpty())
        m_idle.start();
    else
        m_idle.stop();
}

QStringList AutomationServer::clients() const { return QStringList(m_clients.begin(), m_clients.end()); }

void AutomationServer::clientCalled(const QString &name)
{
    // Only unique names are tracked; our own calls (a local caller) have none of another client.
    if (name.isEmpty() || !name.startsWith(u':') || name == m_connection.baseService() ||
        m_clients.contains(name))
        return;
    m_clients.insert(name);
    m_watcher->addWatchedService(name);
    // Once a client is tracked, only clientGone can emit lastClientGone.
    m_idle.stop();
    // A client that left before its watch was set is gone already.
    QDBusConnectionInterface *bus = m_connection.interface();
    if (bus && !bus->isServiceRegistered(name).value())
        clientGone(name);
}

void AutomationServer::clientGone(const QString &name)
{
    // A name that was never tracked, or was already removed, returns here, so each client leads to
    // at most one emission.
    if (!m_clients.remove(name))
        return;
    m_watcher->removeWatchedService(name);
    if (m_endWhenUnused && m_clients.isEmpty())
        Q_EMIT lastClientGone();
}

} // namespace norvane
