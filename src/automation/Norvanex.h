// Norvanex: the automation object on the session bus (/Norvanex). A thin facade over the one
// main window: it keeps no state of its own (apart from the value kept for a client in
// VistaroFlag), so every client acts on the same editor, port and profile. Members keep their
// names, order and dispatch numbers (as introspection annotations); get/put pairs are D-Bus
// properties, except Line, which takes an index and is the method pair Line / SetLine.
//
// Errors reach the client as D-Bus errors with the error's text (AutomationNames.h); a member
// that fails leaves the program as it found it. Property writes change the value in use at
// once and are never written to DNC.ini.
//
// Decisions of our own:
//  - Send, Close and Save answer at once and then run from the event loop, so that a client is
//    not held for the length of a transfer or a dialog; Send while a send runs is refused
//    (Busy) instead of being ignored.
//  - SendLine while a send runs is refused (Busy): its bytes would land in the middle of the
//    program on the wire. It does not wait for the machine's start signal ("at once"), and it
//    answers when the line is sent or cancelled; a line that could not be written is an error.
//  - EditorText refuses a text too large for one bus message (TooLarge) instead of failing
//    somewhere in the bus library; Machines refuses more than kMaxMachines names.
#pragma once

#include "BusCall.h"

#include <QDBusVirtualObject>
#include <QVariant>

namespace norvane {

class AutomationHost;
class Station;

class Norvanex : public QDBusVirtualObject
{
    Q_OBJECT
public:
    explicit Norvanex(AutomationHost &host, QObject *parent = nullptr);
    ~Norvanex() override;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

    // The largest text EditorText carries, in UTF-8 bytes: a bus message holds at most 128 MiB
    // with its header.
    static constexpr qint64 kMaxTextBytes = 120LL * 1024 * 1024;
    // The most names the machine list takes (a longer list would stall the window).
    static constexpr int kMaxMachines = 10000;

Q_SIGNALS:
    // A client (its unique bus name) called a member.
    void clientCalled(const QString &client);

private:
    struct Method;
    struct Property;
    static const std::vector<Method> &methods();
    static const std::vector<Property> &properties();

    void handleProperties(const BusCall &call);
    Station &station();

    // Members that need more than a line.
    void LoadFile(const BusCall &call);
    void SaveFile(const BusCall &call);
    void Abort();
    void SendLine(const BusCall &call);
    void Line(const BusCall &call);
    void SetLine(const BusCall &call);
    bool sendInProgress();

    AutomationHost &m_host;
    QVariant m_vistaroFlag;
    QString m_setError; // why the last property write was refused, when the type was not the reason
};

} // namespace norvane
