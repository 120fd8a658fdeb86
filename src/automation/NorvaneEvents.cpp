/*
 * Serves the events factory at the events path and numbered relays beneath it as one virtual
 * object. CreateEvents makes a relay recorded under the caller's bus name; Advise attaches a sink
 * by bus name and object path; OnGetFile and OnBeforeSendLine are forwarded to that sink with
 * delayed replies. Relays go when their creator leaves the bus, and a sink is detached when its
 * name leaves.
 */
#include "NorvaneEvents.h"

#include "AutomationNames.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

namespace norvane {

namespace {
const char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// One method element carrying the dispatch-number annotation; args is ready-made arg XML, e.g.
// AfterSend and 2 give a method with no args and the annotation value 2.
QString annotated(const char *name, int dispid, const QString &args = {})
{
    return QStringLiteral(
               "    <method name=\"%1\">\n%2      <annotation name=\"%3\" value=\"%4\"/>\n    </method>\n")
        .arg(QLatin1StringView(name), args, QLatin1StringView(bus::kDispIdAnnotation))
        .arg(dispid);
}
} // namespace

NorvaneEvents::NorvaneEvents(QObject *parent) : QDBusVirtualObject(parent) {}

NorvaneEvents::~NorvaneEvents() = default;

QString NorvaneEvents::introspect(const QString &path) const
{
    const QString root = QLatin1StringView(bus::kEventsPath);
    // The root lists one child node per live relay so introspecting tools can find them; any other
    // path gets the relay interface whether or not that relay exists.
    if (path == root) {
        QString xml = QStringLiteral("  <interface name=\"%1\">\n"
                                     "    <method name=\"CreateEvents\">\n"
                                     "      <arg name=\"Relay\" type=\"o\" direction=\"out\"/>\n"
                                     "    </method>\n"
                                     "  </interface>\n")
                          .arg(QLatin1StringView(bus::kEventsFactoryInterface));
        for (const auto &entry : m_relays)
            xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(entry.first);
        return xml;
    }
    return QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1StringView(bus::kRelayInterface)) +
           annotated("AfterReceive", 1) + annotated("AfterSend", 2) + annotated("OnGetFile", 3) +
           annotated("OnBeforeSendLine", 201,
                     QStringLiteral("      <arg name=\"Line\" type=\"s\" direction=\"in\"/>\n"
                                    "      <arg name=\"Line\" type=\"s\" direction=\"out\"/>\n")) +
           QStringLiteral("    <method name=\"Advise\">\n"
                          "      <arg name=\"bus_name\" type=\"s\" direction=\"in\"/>\n"
                          "      <arg name=\"object_path\" type=\"o\" direction=\"in\"/>\n"
                          "    </method>\n"
                          "    <method name=\"Unadvise\"/>\n"
                          "  </interface>\n");
}

bool NorvaneEvents::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Every method call reports its sender, even one refused below, so the server tracks it as a
    // client.
    Q_EMIT clientCalled(message.service());
    const BusCall call{message, connection};
    const QString root = QLatin1StringView(bus::kEventsPath);
    const QString path = message.path();
    if (path == root) {
        if (message.member() == QLatin1StringView("CreateEvents") && message.signature().isEmpty() &&
            (message.interface().isEmpty() ||
             message.interface() == QLatin1StringView(bus::kEventsFactoryInterface))) {
            createEvents(call);
            return true;
        }
        call.unknownMethod();
        return true;
    }
    bool ok = false;
    // The id is the text after the root and its slash; comparing with the rebuilt path rejects
    // forms toInt accepts but that are not canonical, such as root/07 or root/+7.
    const int id = path.mid(root.size() + 1).toInt(&ok);
    if (!ok || !m_relays.count(id) || path != root + u'/' + QString::number(id)) {
        // A relay that was never made, or went with the client that made it.
        call.fail("org.freedesktop.DBus.Error.UnknownObject",
                  QStringLiteral("No such events relay: ") + path);
        return true;
    }
    // A call on another interface is declined by returning false and left to the connection.
    if (!message.interface().isEmpty() && message.interface() != QLatin1StringView(bus::kRelayInterface))
        return false;
    relayCall(id, call);
    return true;
}

void NorvaneEvents::createEvents(const BusCall &call)
{
    // The limit is checked first, so a refused call creates neither a relay nor a watch.
    if (int(m_relays.size()) >= kMaxRelays)
        return call.fail(
            bus::error::kLimit,
            QStringLiteral("%1 events relays exist already; release some first").arg(kMaxRelays));
    const QString creator = call.message.service();
    // One watcher serves all creators; it is made on the first call because the connection comes
    // with a call.
    if (!m_creators) {
        m_creators = std::make_unique<QDBusServiceWatcher>();
        m_creators->setConnection(call.connection);
        m_creators->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_creators.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                &NorvaneEvents::clientGone);
    }
    // A call with an empty sender gets no watch, so clientGone never removes its relays.
    if (!creator.isEmpty() && !m_creators->watchedServices().contains(creator))
        m_creators->addWatchedService(creator);
    // Ids only grow and are never reused, so after relays 0 and 1 the next is 2 even if 0 is gone,
    // and a released path never names a newer relay.
    const int id = m_nextId++;
    m_relays[id].creator = creator;
    call.reply({QVariant::fromValue(
        QDBusObjectPath(QLatin1StringView(bus::kEventsPath) + u'/' + QString::number(id)))});
}

void NorvaneEvents::clientGone(const QString &name)
{
    // All of a client's relays are erased, and with them the sink watchers each relay holds.
    for (auto it = m_relays.begin(); it != m_relays.end();) {
        if (it->second.creator == name)
            it = m_relays.erase(it);
        else
            ++it;
    }
    m_creators->removeWatchedService(name);
}

void NorvaneEvents::relayCall(int id, const BusCall &call)
{
    Relay &relay = m_relays[id];
    const QString member = call.message.member();
    const QString sig = call.message.signature();
    // AfterReceive and AfterSend are never forwarded; they are answered empty at once.
    if ((member == QLatin1StringView("AfterReceive") || member == QLatin1StringView("AfterSend")) &&
        sig.isEmpty())
        return call.reply();
    if (member == QLatin1StringView("OnGetFile") && sig.isEmpty()) {
        if (relay.sinkName.isEmpty())
            return call.reply();
        return forward(relay, call);
    }
    if (member == QLatin1StringView("OnBeforeSendLine") && sig == QLatin1StringView("s")) {
        // Without a sink the line comes back unchanged.
        if (relay.sinkName.isEmpty())
            return call.reply({call.arg(0)});
        return forward(relay, call);
    }
    if (member == QLatin1StringView("Advise") && sig == QLatin1StringView("so"))
        return advise(relay, call);
    if (member == QLatin1StringView("Unadvise") && sig.isEmpty()) {
        relay.sinkName.clear();
        relay.sinkPath.clear();
        relay.sinkWatch.reset();
        return call.reply();
    }
    call.unknownMethod();
}

void NorvaneEvents::advise(Relay &relay, const BusCall &call)
{
    // A relay holds one sink; a second Advise needs an Unadvise first.
    if (!relay.sinkName.isEmpty())
        return call.fail(bus::error::kAdvised, QStringLiteral("A sink is connected to this relay already"));
    const QString name = call.arg(0).toString();
    const QString path = call.arg(1).value<QDBusObjectPath>().path();
    if (name.isEmpty())
        return call.fail(kInvalidArgs, QStringLiteral("No bus name given for the sink"));
    QDBusConnectionInterface *bus = call.connection.interface();
    // A name that is not on the bus is refused rather than stored, since its departure could never
    // be seen.
    if (!bus || !bus->isServiceRegistered(name).value())
        return call.fail(bus::error::kNoSink, QStringLiteral("No client has the bus name ") + name);
    relay.sinkName = name;
    relay.sinkPath = path;
    relay.sinkWatch = std::make_unique<QDBusServiceWatcher>(name, call.connection,
                                                            QDBusServiceWatcher::WatchForUnregistration);
    // The relay is found again by its sink: the map's entries stay where they are.
    Relay *r = &relay;
    // The loop checks that r is still a relay in the map and still advised by this name before
    // clearing it.
    connect(relay.sinkWatch.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this, r, name] {
        for (auto &entry : m_relays) {
            if (&entry.second == r && r->sinkName == name) {
                r->sinkName.clear();
                r->sinkPath.clear();
                // The watcher is the sender of this signal: it goes once the signal is done.
                r->sinkWatch.release()->deleteLater();
            }
        }
    });
    call.reply();
}

void NorvaneEvents::forward(const Relay &relay, const BusCall &call)
{
    QDBusMessage event = QDBusMessage::createMethodCall(
        relay.sinkName, relay.sinkPath, QLatin1StringView(bus::kSinkInterface), call.message.member());
    event.setArguments(call.message.arguments());
    // The call is marked delayed before the sink is called, so no reply goes out when
    // handleMessage returns; this copy answers it from the watcher.
    const BusCall later = call.later();
    auto *watcher = new QDBusPendingCallWatcher(call.connection.asyncCall(event), this);
    const bool wantsLine = call.message.member() == QLatin1StringView("OnBeforeSendLine");
    const QVariant line = call.arg(0);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [later, wantsLine, line](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusMessage answer = w->reply();
                // A sink's error, a timeout included, reaches the client under the sink's own
                // error name and text.
                if (answer.type() == QDBusMessage::ErrorMessage)
                    return later.fail(answer.errorName(), answer.errorMessage());
                if (!wantsLine)
                    return later.reply();
                // The sink's changed line; a sink that returns none leaves it as it was.
                const QVariant changed = answer.arguments().value(0);
                // A string from the sink replaces the line; an integer or no value gives the
                // client its own line back.
                later.reply({changed.metaType().id() == QMetaType::QString ? changed : line});
            });
}

} // namespace norvane
