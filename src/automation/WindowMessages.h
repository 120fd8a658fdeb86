// WindowMessages: the main window's messages from other programs, on the session bus at /Window.
//   CopyData(3, text)  the file named in text (between the first two double quotes, else the
//                      whole text) is loaded into the editor in place of its program;
//   CopyData(4, text)  the same, and the machine named between the first "<" and the following
//                      ">" is chosen when it is in the machine list;
//                      any other number is ignored;
//   ActiveMachine()    the machine drop-down's text becomes the active machine and is returned.
// A minimised window is restored first. A second copy of Norvane hands its command line over
// this way (handOver()).
//
// Decision of our own: unsaved edits are offered for saving before a loaded file replaces them
// (a cancelled save keeps them and nothing is loaded), so another program can never throw the
// operator's work away. A file that cannot be loaded is an error for the caller as well as on
// the status line.
#pragma once

#include "BusCall.h"

#include <QDBusVirtualObject>

namespace norvane {

class AutomationHost;
struct CommandLine;

class WindowMessages : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit WindowMessages(AutomationHost &host, QObject *parent = nullptr);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    // The file path and the machine (empty when none) that a CopyData text names.
    static QString pathOf(const QString &text);
    static QString machineOf(const QString &text);

    // A second copy's command line handed to the copy that owns the service: its file (and
    // machine) through CopyData, a machine alone through the CurrentMachine property. False
    // with the reason in `error` when the running copy could not be reached or refused it.
    static bool handOver(const QDBusConnection &connection, const CommandLine &commandLine, QString *error);

Q_SIGNALS:
    void clientCalled(const QString &client);

private:
    void copyData(const BusCall &call);

    AutomationHost &m_host;
};

} // namespace norvane
