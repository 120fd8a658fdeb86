/*
 * Serves the window object's two bus methods and sends a second copy's command line to the running
 * copy. handleMessage picks the member by name and exact signature; CopyData goes through
 * copyData, which works on the shared automation station and its panel; ActiveMachine is answered
 * inline. pathOf and machineOf are the parsers for the text that handOver builds, so the format
 * written there must stay the one read here.
 */
#include "WindowMessages.h"

#include "AutomationHost.h"
#include "AutomationNames.h"
#include "station/CommandLine.h"
#include "station/Station.h"

#include <QDBusVariant>
#include <QFileInfo>

namespace norvane {

WindowMessages::WindowMessages(AutomationHost &host, QObject *parent)
    : QDBusVirtualObject(parent), m_host(host)
{
}

// The path is ignored, so every path served by this object reports the same single interface,
// named by kWindowInterface.
QString WindowMessages::introspect(const QString &) const
{
    return QStringLiteral("  <interface name=\"%1\">\n"
                          "    <method name=\"CopyData\">\n"
                          "      <arg name=\"number\" type=\"i\" direction=\"in\"/>\n"
                          "      <arg name=\"text\" type=\"s\" direction=\"in\"/>\n"
                          "    </method>\n"
                          "    <method name=\"ActiveMachine\">\n"
                          "      <arg name=\"machine\" type=\"s\" direction=\"out\"/>\n"
                          "    </method>\n"
                          "  </interface>\n")
        .arg(QLatin1StringView(bus::kWindowInterface));
}

// Returns false for signals, replies and calls on another named interface, so the bus can offer
// them elsewhere; a call with no interface is taken as this one. Every accepted call, even an
// unknown one, emits clientCalled with the sender's bus name. A member with the right name but
// another signature gets unknownMethod.
bool WindowMessages::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    if (!message.interface().isEmpty() && message.interface() != QLatin1StringView(bus::kWindowInterface))
        return false;
    Q_EMIT clientCalled(message.service());
    const BusCall call{message, connection};
    if (message.member() == QLatin1StringView("CopyData") && message.signature() == QLatin1StringView("is")) {
        copyData(call);
        return true;
    }
    if (message.member() == QLatin1StringView("ActiveMachine") && message.signature().isEmpty()) {
        Station &s = m_host.automationStation();
        // The drop-down text is stored first and the reply reads the station's name back, so the
        // caller gets the value the station holds after the set.
        s.setMachineName(m_host.machineText());
        call.reply({s.machineName()});
        return true;
    }
    call.unknownMethod();
    return true;
}

// Example: the text "/work/p.nc" <M1> gives /work/p.nc. Text with no quote is returned whole; with
// only one quote, everything after it is returned.
QString WindowMessages::pathOf(const QString &text)
{
    const qsizetype first = text.indexOf(u'"');
    if (first < 0)
        return text;
    const qsizetype second = text.indexOf(u'"', first + 1);
    return second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
}

// Example: "/work/p.nc" <M1> gives M1. Without a "<", or without a ">" after it, the result is
// empty.
QString WindowMessages::machineOf(const QString &text)
{
    const qsizetype lt = text.indexOf(u'<');
    if (lt < 0)
        return {};
    const qsizetype gt = text.indexOf(u'>', lt + 1);
    return gt < 0 ? QString() : text.mid(lt + 1, gt - lt - 1);
}

void WindowMessages::copyData(const BusCall &call)
{
    const int number = call.arg(0).toInt();
    const QString text = call.arg(1).toString();
    // Numbers other than 3 and 4 get an empty success reply, and nothing is changed.
    if (number != 3 && number != 4)
        return call.reply();
    m_host.restoreWindow();
    Station &s = m_host.automationStation();
    Panel &panel = s.panel();
    // A Cancel answer returns before clear_button and the load, so the editor's text is left as it
    // was.
    if (panel.check_if_file_saved() == MessageAnswer::Cancel)
        return call.fail(bus::error::kFailed, QStringLiteral("The editor's unsaved program was kept"));
    const QString path = pathOf(text);
    // clear_button runs before the load, whether or not the load then succeeds.
    s.clear_button();
    const bool loaded = panel.load_editor_file(path);
    // The machine is chosen before the load result is checked, so it is chosen even when the file
    // could not be loaded.
    if (number == 4) {
        const QString machine = machineOf(text);
        if (!machine.isEmpty())
            m_host.chooseListedMachine(machine);
    }
    if (!loaded)
        return call.fail(bus::error::kFile,
                         QStringLiteral("Cannot load ") + QFileInfo(path).absoluteFilePath());
    call.reply();
}

// Sends at most one blocking call. Example: file p.nc in /work with machine M1 becomes CopyData(4,
// "/work/p.nc" <M1>). A machine alone becomes a Properties.Set of CurrentMachine. With neither, it
// returns true without any bus traffic.
bool WindowMessages::handOver(const QDBusConnection &connection, const CommandLine &commandLine,
                              QString *error)
{
    const QString service = QLatin1StringView(bus::kService);
    QDBusMessage msg;
    if (!commandLine.file.isEmpty()) {
        // The running copy resolves the name in its own folder: hand it a full path.
        const QString path = QFileInfo(commandLine.file).absoluteFilePath();
        QString text = u'"' + path + u'"';
        if (commandLine.hasMachine)
            text += QStringLiteral(" <") + commandLine.machine + u'>';
        msg = QDBusMessage::createMethodCall(service, QLatin1StringView(bus::kWindowPath),
                                             QLatin1StringView(bus::kWindowInterface),
                                             QStringLiteral("CopyData"));
        msg.setArguments({commandLine.hasMachine ? 4 : 3, text});
    } else if (commandLine.hasMachine) {
        msg = QDBusMessage::createMethodCall(service, QLatin1StringView(bus::kNorvanexPath),
                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("Set"));
        msg.setArguments({QLatin1StringView(bus::kNorvanexInterface), QStringLiteral("CurrentMachine"),
                          QVariant::fromValue(QDBusVariant(commandLine.machine))});
    } else {
        return true;
    }
    // connection.call waits for the reply. An error reply, including one saying the service cannot
    // be reached, returns false and stores the bus's message.
    const QDBusMessage answer = connection.call(msg);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = answer.errorMessage();
        return false;
    }
    return true;
}

} // namespace norvane
