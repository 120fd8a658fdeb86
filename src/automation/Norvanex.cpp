/*
 * Serves one object on the session bus by hand, implementing the interface named by
 * bus::kNorvanexInterface plus the standard Properties interface, and acts on the Station that the
 * AutomationHost supplies. Two static tables, one of methods and one of properties, drive all
 * three jobs: introspect() builds the XML from them, handleMessage() matches incoming calls
 * against the method table, and handleProperties() answers Get, GetAll and Set from the property
 * table. Each handler answers through its BusCall. Send, Close and Save reply first and do their
 * work later from the event loop. SendLine holds its reply until the station reports the end of
 * the send. Property setters leave a specific error text in m_setError, which handleProperties
 * reads after the setter returns false.
 */
#include "Norvanex.h"

#include "AutomationHost.h"
#include "AutomationNames.h"
#include "config/UserFiles.h"
#include "document/ProgramDocument.h"
#include "nctext/Renumber.h"
#include "send/LineSource.h"
#include "send/SendEngine.h"
#include "station/ProgramFile.h"
#include "station/Station.h"

#include <QDBusVariant>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>

namespace norvane {

namespace {
// Any call on this interface goes to handleProperties, whatever the member; the method table is
// never searched for it.
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Error name used both for a wrong argument signature and for a Set value that cannot be
// converted.
const char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

// Text as the system's 8-bit code page holds it: characters outside Latin-1 become "?".
QString through8Bit(const QString &text) { return QString::fromLatin1(text.toLatin1()); }

// The text with every line break (CR LF, LF or a lone CR) as one LF. One pass: the text may be
// a whole program of a million lines.
QString withLfBreaks(const QString &text)
{
    // The output can only shrink, because CR LF becomes one LF, so the input's size is enough;
    // every slot used is written before the truncate below. For example, "A\r\nB\rC" (6
    // characters) becomes "A\nB\nC" (5 characters).
    QString out(text.size(), Qt::Uninitialized);
    QChar *o = out.data();
    const QChar *p = text.constData();
    const QChar *const end = p + text.size();
    for (; p < end; ++p) {
        if (*p == u'\r') {
            *o++ = u'\n';
            // A CR followed by an LF yields a single LF and skips the LF; a lone CR still yields
            // an LF.
            if (p + 1 < end && p[1] == u'\n')
                ++p;
        } else {
            *o++ = *p;
        }
    }
    // Drops the unused tail that each collapsed CR LF left behind.
    out.truncate(o - out.constData());
    return out;
}

// Lines of a text cut at CR LF, LF or a lone CR; a line break at the end starts no new line.
QStringList splitLines(const QString &text)
{
    // For example, "G1\r\nG2\r\n" becomes "G1\nG2\n", the final LF is chopped, and the result is
    // ["G1", "G2"].
    QString t = withLfBreaks(text);
    // An empty text gives no lines, not a single empty line; a text of only a line break gives one
    // empty line.
    if (t.isEmpty())
        return {};
    if (t.endsWith(u'\n'))
        t.chop(1);
    return t.split(u'\n');
}

// UTF-8 bytes the Latin-1 text takes on the bus.
qint64 utf8Size(const QByteArray &latin1)
{
    // A Latin-1 byte from 0x80 up takes two bytes in UTF-8, so the size is the byte count plus one
    // for each such byte. For example, "Ä1" is 2 bytes here and 3 on the bus.
    qint64 n = latin1.size();
    for (char c : latin1)
        if (static_cast<unsigned char>(c) >= 0x80)
            ++n;
    return n;
}
} // namespace

// One row of the method table. The dispid goes into the introspection annotation, order places the
// entry in the introspection XML, and run must answer the call itself, by reply or fail.
struct Norvanex::Method
{
    const char *name;
    int dispid;
    int order;
    std::vector<std::pair<const char *, const char *>> in; // name, type
    // A null first member means the method has no out argument, and introspection then writes no
    // out arg.
    std::pair<const char *, const char *> out;             // name, type ({} for none)
    std::function<void(Norvanex &, const BusCall &)> run;

    // Concatenates the in-argument type codes, so a method without arguments has the empty
    // signature; handleMessage compares this text exactly with the incoming signature.
    QString inSignature() const
    {
        QString s;
        for (const auto &a : in)
            s += QLatin1StringView(a.second);
        return s;
    }
};

// One row of the property table. Only EditorText leaves get and set null, and handleProperties
// builds and stores that text itself.
struct Norvanex::Property
{
    const char *name;
    int dispid;
    int order;
    const char *type;
    std::function<QVariant(Norvanex &)> get;
    // The new value; false when it cannot be converted to what the property holds.
    std::function<bool(Norvanex &, const QVariant &)> set;
};

Norvanex::Norvanex(AutomationHost &host, QObject *parent) : QDBusVirtualObject(parent), m_host(host) {}

Norvanex::~Norvanex() = default;

// Looked up through the host on every call, so each handler acts on whatever station the host
// reports at that moment.
Station &Norvanex::station() { return m_host.automationStation(); }

// Any one of three conditions counts as busy: the engine is working, its loop timer is running, or
// the station's sending flag is set. Send and SendLine refuse to start while this is true.
bool Norvanex::sendInProgress()
{
    SendEngine &s = station().sender();
    return s.busy() || s.loopTimer().isActive() || station().flags().sending;
}

// ---- the member tables ------------------------------------------------------------------------

namespace {
using PropertyGet = std::function<QVariant(Norvanex &)>;
} // namespace

// Built once, on the first call, as a function-local static. The same rows drive introspection and
// dispatch, so a row added here is both advertised and routed.
const std::vector<Norvanex::Method> &Norvanex::methods()
{
    using Self = Norvanex;
    // Each row gives the name, dispid, introspection order, in arguments, out argument and
    // handler. Line and SetLine share dispid 210 as a getter and setter pair, and orders 210 and
    // 211 keep them side by side.
    static const std::vector<Method> table = {
        {"LoadFile", 1, 10, {{"FileName", "s"}}, {}, [](Self &s, const BusCall &c) { s.LoadFile(c); }},
        {"SaveFile", 23, 20, {{"FileName", "s"}}, {}, [](Self &s, const BusCall &c) { s.SaveFile(c); }},
        {"Send",
         24,
         30,
         {},
         {},
         [](Self &s, const BusCall &c) {
             // Checked before replying, so a busy station returns an error instead of a silent
             // success.
             if (s.sendInProgress())
                 return c.fail(bus::error::kBusy, QStringLiteral("A send is in progress"));
             // The reply leaves before the transfer starts, so the client is not held for the
             // whole send; send_command runs later from the event loop.
             c.reply();
             // If the station is destroyed before the queued call runs, the guarded pointer is
             // null and the send is skipped.
             QPointer<Station> st(&s.station());
             QMetaObject::invokeMethod(
                 &s,
                 [st] {
                     if (st)
                         st->send_command();
                 },
                 Qt::QueuedConnection);
         }},
        {"Receive",
         25,
         40,
         {},
         {},
         [](Self &s, const BusCall &c) {
             // Unlike Send, the receive command runs before the reply goes out.
             s.station().receive_command();
             c.reply();
         }},
        {"Abort",
         26,
         50,
         {},
         {},
         [](Self &s, const BusCall &c) {
             s.Abort();
             c.reply();
         }},
        {"Renumber",
         27,
         60,
         {},
         {},
         [](Self &s, const BusCall &c) {
             s.station().renumber_command();
             c.reply();
         }},
        {"Clear",
         33,
         70,
         {},
         {},
         [](Self &s, const BusCall &c) {
             s.station().clear_button();
             c.reply();
         }},
        {"Close",
         34,
         80,
         {},
         {},
         [](Self &s, const BusCall &c) {
             // The reply is sent before closing is queued, so the client gets its answer before
             // the window goes; the queued call does not run if this object is gone by then.
             c.reply();
             AutomationHost *host = &s.m_host;
             QMetaObject::invokeMethod(
                 &s, [host] { host->closeWindow(); }, Qt::QueuedConnection);
         }},
        {"Save",
         28,
         90,
         {},
         {},
         [](Self &s, const BusCall &c) {
             // Same pattern as Close: the reply goes first, and the save runs later from the event
             // loop.
             c.reply();
             AutomationHost *host = &s.m_host;
             QMetaObject::invokeMethod(
                 &s, [host] { host->saveCommand(); }, Qt::QueuedConnection);
         }},
        {"Note",
         29,
         100,
         {{"S", "s"}},
         {},
         [](Self &s, const BusCall &c) {
             // The single string argument is shown as a note on the station's panel.
             s.station().panel().note(c.arg(0).toString());
             c.reply();
         }},
        {"SendLine",
         101,
         110,
         {{"S", "s"}},
         {"Value", "s"},
         [](Self &s, const BusCall &c) { s.SendLine(c); }},
        {"GetNumberOfLines",
         102,
         120,
         {},
         {"Value", "i"},
         [](Self &s, const BusCall &c) { c.reply({s.station().document().lineCount()}); }},
        {"Line", 210, 210, {{"Index", "i"}}, {"Value", "s"}, [](Self &s, const BusCall &c) { s.Line(c); }},
        {"SetLine",
         210,
         211,
         {{"Index", "i"}, {"Value", "s"}},
         {},
         [](Self &s, const BusCall &c) { s.SetLine(c); }},
        {"GetWindowHandle",
         201,
         400,
         {},
         {"Value", "t"},
         [](Self &s, const BusCall &c) {
             // The native id is widened to qulonglong so it travels as the table's "t" (unsigned
             // 64-bit) type.
             c.reply({QVariant::fromValue(qulonglong(s.m_host.nativeWindowId()))});
         }},
    };
    return table;
}

// Built once, like the method table. The helpers below each return a getter and setter pair bound
// to one Profile member through a member pointer, so each row names only its field.
const std::vector<Norvanex::Property> &Norvanex::properties()
{
    using Self = Norvanex;
    // The setter returns false when busvalue::text cannot convert the value, and the caller then
    // answers InvalidArgs with the expected type.
    auto text = [](QString Profile::*field) {
        return std::make_pair(
            PropertyGet([field](Self &s) -> QVariant { return s.station().profile().*field; }),
            std::function<bool(Self &, const QVariant &)>([field](Self &s, const QVariant &v) {
                const std::optional<QString> t = busvalue::text(v);
                if (!t)
                    return false;
                s.station().profile().*field = *t;
                return true;
            }));
    };
    // The text is trimmed and given a trailing slash before it is stored.
    auto folder = [](QString Profile::*field) {
        return std::make_pair(
            PropertyGet([field](Self &s) -> QVariant { return s.station().profile().*field; }),
            std::function<bool(Self &, const QVariant &)>([field](Self &s, const QVariant &v) {
                const std::optional<QString> t = busvalue::text(v);
                if (!t)
                    return false;
                // Folders end in "/" wherever the profile holds them.
                s.station().profile().*field = UserFiles::withSlash(t->trimmed());
                return true;
            }));
    };
    // Holds only values that busvalue::integer accepts; no range is checked here.
    auto number = [](int Profile::*field) {
        return std::make_pair(
            PropertyGet([field](Self &s) -> QVariant { return s.station().profile().*field; }),
            std::function<bool(Self &, const QVariant &)>([field](Self &s, const QVariant &v) {
                const std::optional<int> n = busvalue::integer(v);
                if (!n)
                    return false;
                s.station().profile().*field = *n;
                return true;
            }));
    };
    // Status passes the text through Latin-1, so characters outside it read as "?", while
    // DNCStatus returns it unchanged. Both setters post the given text as a panel note rather than
    // replacing the status text.
    auto status = [](bool eightBit) {
        return std::make_pair(PropertyGet([eightBit](Self &s) -> QVariant {
                                  const QString t = s.m_host.statusText();
                                  return eightBit ? through8Bit(t) : t;
                              }),
                              std::function<bool(Self &, const QVariant &)>([](Self &s, const QVariant &v) {
                                  const std::optional<QString> t = busvalue::text(v);
                                  if (!t)
                                      return false;
                                  s.station().panel().note(*t);
                                  return true;
                              }));
    };
    // Flattens a name, a type and a getter and setter pair into a Property row.
    auto make = [](const char *name, int dispid, int order, const char *type, const auto &pair) {
        return Property{name, dispid, order, type, pair.first, pair.second};
    };

    static const std::vector<Property> table = {
        make("CommentChar", 202, 130, "s", text(&Profile::StartCommentChar)),
        Property{"VistaroFlag", 203, 140, "v",
                 [](Self &s) -> QVariant {
                     // An unset flag reads as an empty string; the "v" type means Get and GetAll
                     // wrap the value once more.
                     return s.m_vistaroFlag.isValid() ? s.m_vistaroFlag : QVariant(QString());
                 },
                 [](Self &s, const QVariant &v) {
                     // Any value is accepted and stored after unwrapping, so this setter never
                     // fails.
                     s.m_vistaroFlag = busvalue::unwrap(v);
                     return true;
                 }},
        make("DNCStatus", 204, 150, "s", status(false)),
        Property{"CurrentMachine", 205, 160, "s", [](Self &s) -> QVariant { return s.m_host.machineText(); },
                 [](Self &s, const QVariant &v) {
                     const std::optional<QString> t = busvalue::text(v);
                     if (!t)
                         return false;
                     // The next failed port opening is reported without a box, even when no
                     // switch follows.
                     s.station().suppressNextPortFailure();
                     // The named machine is looked up in the host's list; this setter succeeds for
                     // any convertible text.
                     s.m_host.chooseListedMachine(*t);
                     return true;
                 }},
        Property{"Machines", 206, 170, "s",
                 [](Self &s) -> QVariant {
                     // Each name is followed by CR LF, the last one included, so "A" and "B" read
                     // as "A\r\nB\r\n", and splitLines turns that back into the same two names on
                     // Set.
                     QString out;
                     for (const QString &n : s.m_host.machineList())
                         out += n + QStringLiteral("\r\n");
                     return out;
                 },
                 [](Self &s, const QVariant &v) {
                     const std::optional<QString> t = busvalue::text(v);
                     if (!t)
                         return false;
                     // Lines may end in CR LF, LF or a lone CR, and a final break adds no empty
                     // name.
                     const QStringList names = splitLines(*t);
                     if (names.size() > kMaxMachines) {
                         // Stored in m_setError so handleProperties reports this limit instead of
                         // the generic type message.
                         s.m_setError = QStringLiteral("Machines holds at most %1 names").arg(kMaxMachines);
                         return false;
                     }
                     // The list is handed over as a whole; an empty text gives an empty list.
                     s.m_host.setMachineList(names);
                     return true;
                 }},
        // EditorText is answered in handleProperties (its size is checked there).
        Property{"EditorText", 207, 180, "s", nullptr, nullptr},
        make("BlockIncrement", 208, 190, "i", number(&Profile::RenumberIncrement)),
        make("StartBlock", 209, 200, "i", number(&Profile::RenumberStart)),
        make("DefaultSaveDir", 211, 220, "s", folder(&Profile::DefaultSaveDir)),
        make("DefaultReadDir", 212, 230, "s", folder(&Profile::DefaultDir)),
        make("Status", 213, 240, "s", status(true)),
        make("CommPort", 214, 250, "i", number(&Profile::CommPort)),
        make("StopBits", 215, 260, "i", number(&Profile::CommStopBits)),
        make("EndofLine", 216, 270, "i", number(&Profile::EOB)),
        Property{"Parity", 217, 280, "s",
                 [](Self &s) -> QVariant { return s.station().profile().CommParity.left(1); },
                 [](Self &s, const QVariant &v) {
                     const std::optional<QString> t = busvalue::text(v);
                     if (!t)
                         return false;
                     // The first character as given; empty text keeps the parity.
                     if (!t->isEmpty())
                         s.station().profile().CommParity = t->left(1);
                     return true;
                 }},
        make("Handshake", 218, 290, "i", number(&Profile::CommHandshake)),
        Property{"SkipComments", 219, 300, "b",
                 [](Self &s) -> QVariant { return s.station().profile().SkipComments; },
                 [](Self &s, const QVariant &v) {
                     const std::optional<bool> b = busvalue::truth(v);
                     if (!b)
                         return false;
                     s.station().profile().SkipComments = *b;
                     return true;
                 }},
        make("DataBits", 220, 310, "i", number(&Profile::CommDataBits)),
        make("Format", 221, 320, "i", number(&Profile::PunchType)),
        make("BaudRate", 222, 330, "i", number(&Profile::CommBaudRate)),
        make("AutoSaveString", 223, 340, "s", text(&Profile::AutoSaveCommand)),
        make("ResetString", 224, 350, "s", text(&Profile::ResetCommand)),
        make("SaveFileString", 225, 360, "s", text(&Profile::SaveCommand)),
        make("GetFileString", 226, 370, "s", text(&Profile::GetCommand)),
        make("SendCharAfter", 227, 380, "s", text(&Profile::AfterString)),
        make("SendCharBefore", 228, 390, "s", text(&Profile::BeforeString)),
        make("DefaultFileExt", 229, 392, "s", text(&Profile::DefaultExt)),
        make("CharDelay", 230, 394, "i", number(&Profile::PunchWait)),
        Property{"FileName", 231, 396, "s", [](Self &s) -> QVariant { return s.station().currentFile(); },
                 [](Self &s, const QVariant &v) {
                     const std::optional<QString> t = busvalue::text(v);
                     if (!t)
                         return false;
                     // Only the file name is changed and shown; no file is loaded or saved.
                     s.station().setCurrentFile(*t);
                     s.m_host.showFileNameText(*t);
                     return true;
                 }},
    };
    return table;
}

// ---- introspection and dispatch ---------------------------------------------------------------

QString Norvanex::introspect(const QString &) const
{
    // Methods and properties are gathered into one list so they can be sorted together by their
    // order fields.
    struct Entry
    {
        int order;
        QString xml;
    };
    std::vector<Entry> entries;
    // Only %1 is filled here; the %2 that is left becomes the lowest placeholder, and
    // annotation.arg(dispid) fills it below. For example, dispid 27 yields the annotation's
    // value="27".
    const QString annotation = QStringLiteral("      <annotation name=\"%1\" value=\"%2\"/>\n")
                                   .arg(QLatin1StringView(bus::kDispIdAnnotation));
    for (const Method &m : methods()) {
        QString x = QStringLiteral("    <method name=\"%1\">\n").arg(QLatin1StringView(m.name));
        for (const auto &[name, type] : m.in)
            x += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"in\"/>\n")
                     .arg(QLatin1StringView(name), QLatin1StringView(type));
        // Only methods with a named out argument get an out arg line.
        if (m.out.first)
            x += QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n")
                     .arg(QLatin1StringView(m.out.first), QLatin1StringView(m.out.second));
        x += annotation.arg(m.dispid) + QStringLiteral("    </method>\n");
        entries.push_back({m.order, x});
    }
    for (const Property &p : properties()) {
        // Every property is advertised as readwrite, EditorText included.
        QString x = QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"readwrite\">\n")
                        .arg(QLatin1StringView(p.name), QLatin1StringView(p.type));
        x += annotation.arg(p.dispid) + QStringLiteral("    </property>\n");
        entries.push_back({p.order, x});
    }
    // Entries with equal order keep the order they were added in, methods before properties.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.order < b.order; });
    QString xml =
        QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1StringView(bus::kNorvanexInterface));
    // Properties change without a signal: clients read them when they need them.
    xml += QStringLiteral(
        "    <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"false\"/>\n");
    for (const Entry &e : entries)
        xml += e.xml;
    xml += QStringLiteral("  </interface>\n");
    return xml;
}

bool Norvanex::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    // Signals and replies are left to the connection.
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Emitted for every method call, Properties calls and calls that are rejected below included,
    // with the sender's name as the message reports it.
    Q_EMIT clientCalled(message.service());
    const BusCall call{message, connection};
    const QString iface = message.interface();
    if (iface == kPropertiesInterface) {
        handleProperties(call);
        return true;
    }
    // A call with no interface is matched by member name alone; one naming another interface is
    // declined, leaving it to the connection.
    if (!iface.isEmpty() && iface != QLatin1StringView(bus::kNorvanexInterface))
        return false;
    for (const Method &m : methods()) {
        if (message.member() != QLatin1StringView(m.name))
            continue;
        // An exact match is required. For example, LoadFile called with an int fails with
        // "LoadFile takes (s), not (i)".
        if (message.signature() != m.inSignature()) {
            call.fail(kInvalidArgs,
                      QStringLiteral("%1 takes (%2), not (%3)")
                          .arg(QLatin1StringView(m.name), m.inSignature(), message.signature()));
            return true;
        }
        m.run(*this, call);
        return true;
    }
    // No row matched the member name.
    call.unknownMethod();
    return true;
}

void Norvanex::handleProperties(const BusCall &call)
{
    const QDBusMessage &msg = call.message;
    const QString member = msg.member();
    // The first argument names the interface for Get, GetAll and Set; an empty name is accepted as
    // this interface.
    const QString iface = call.arg(0).toString();
    if (!iface.isEmpty() && iface != QLatin1StringView(bus::kNorvanexInterface)) {
        call.fail(kInvalidArgs, QStringLiteral("No such interface: ") + iface);
        return;
    }
    // A linear search by exact, case-sensitive name.
    auto find = [](const QString &name) -> const Property * {
        for (const Property &p : properties())
            if (name == QLatin1StringView(p.name))
                return &p;
        return nullptr;
    };
    // Every property except EditorText comes from its getter. EditorText is built here so that its
    // size can be checked, and an oversized text sets *error instead of returning a value.
    auto value = [this](const Property &p, QString *error) -> QVariant {
        if (p.get)
            return p.get(*this);
        // EditorText: each line followed by CR LF.
        QByteArray bytes;
        // Both branches put CR LF after every line, so an empty document gives empty text and a
        // one-line document ends in CR LF.
        if (auto *doc = dynamic_cast<ProgramDocument *>(&station().document())) {
            if (doc->lineCount() > 0)
                bytes = doc->store().joined("\r\n") + "\r\n";
        } else {
            for (const QString &l : station().document().lines())
                bytes += l.toLatin1() + "\r\n";
        }
        // The limit applies to the UTF-8 size on the bus, not the Latin-1 size: every byte from
        // 0x80 up counts twice.
        const qint64 size = utf8Size(bytes);
        if (size > kMaxTextBytes) {
            *error =
                QStringLiteral("The editor's text takes %1 bytes on the bus; EditorText carries at most %2 "
                               "bytes. Use SaveFile instead.")
                    .arg(size)
                    .arg(kMaxTextBytes);
            // The returned value is invalid in this case; callers test the error text, not the
            // value.
            return {};
        }
        return QString::fromLatin1(bytes);
    };

    // Get with any other signature reaches unknownMethod at the end.
    if (member == QLatin1StringView("Get") && msg.signature() == QLatin1StringView("ss")) {
        const Property *p = find(call.arg(1).toString());
        if (!p) {
            call.fail("org.freedesktop.DBus.Error.UnknownProperty",
                      QStringLiteral("No such property: ") + call.arg(1).toString());
            return;
        }
        QString error;
        QVariant v = value(*p, &error);
        if (!error.isEmpty())
            return call.fail(bus::error::kTooLarge, error);
        // A property of variant type answers with its value wrapped once more.
        if (p->type == QByteArrayView("v"))
            v = QVariant::fromValue(QDBusVariant(v));
        // Get's out argument is a variant, so every value is wrapped once here.
        call.reply({QVariant::fromValue(QDBusVariant(v))});
        return;
    }
    if (member == QLatin1StringView("GetAll") && msg.signature() == QLatin1StringView("s")) {
        QVariantMap all;
        for (const Property &p : properties()) {
            QString error;
            QVariant v = value(p, &error);
            if (!error.isEmpty())
                continue; // a text too large for the bus is left out; Get names the limit
            if (p.type == QByteArrayView("v"))
                v = QVariant::fromValue(QDBusVariant(v));
            all.insert(QLatin1StringView(p.name), v);
        }
        // EditorText is missing from the map when it is too large, and every other property is
        // present.
        call.reply({all});
        return;
    }
    if (member == QLatin1StringView("Set") && msg.signature() == QLatin1StringView("ssv")) {
        const QString name = call.arg(1).toString();
        const Property *p = find(name);
        if (!p) {
            call.fail("org.freedesktop.DBus.Error.UnknownProperty",
                      QStringLiteral("No such property: ") + name);
            return;
        }
        // Set carries its value as a variant, and this takes the value out of it.
        const QVariant v = call.arg(2).value<QDBusVariant>().variant();
        bool ok;
        // Cleared first so that only a message left by this call's setter is reported.
        m_setError.clear();
        if (p->set) {
            ok = p->set(*this, v);
        } else {
            // EditorText: split at line breaks.
            const std::optional<QString> t = busvalue::text(v);
            // EditorText fails only when the value cannot be read as text; no size limit applies
            // when it is set.
            ok = bool(t);
            if (ok)
                station().document().setText(withLfBreaks(*t));
        }
        if (!ok) {
            // The setter's own message takes priority; otherwise the message names the property
            // and its type code.
            call.fail(kInvalidArgs, !m_setError.isEmpty()
                                        ? m_setError
                                        : QStringLiteral("%1 cannot take this value (%2 expected)")
                                              .arg(name, QLatin1StringView(p->type)));
            return;
        }
        call.reply();
        return;
    }
    call.unknownMethod();
}

// ---- members ----------------------------------------------------------------------------------

void Norvanex::LoadFile(const BusCall &call)
{
    // An empty name is refused before the document is touched.
    const QString path = call.arg(0).toString();
    if (path.isEmpty())
        return call.fail(bus::error::kFile, QStringLiteral("No file name given"));
    QString error;
    NcDocument &doc = station().document();
    bool ok;
    // A ProgramDocument loads the file itself; any other document gets the lines that
    // ProgramFile::load read, and is left unchanged if loading fails.
    if (auto *pd = dynamic_cast<ProgramDocument *>(&doc)) {
        ok = pd->loadFile(path, &error);
    } else {
        ProgramText text;
        const FileResult r = ProgramFile::load(path, &text);
        ok = r.ok;
        error = r.error;
        if (ok)
            doc.setLines(text.lines);
    }
    // The error text is the path, a colon, and the loader's message.
    if (!ok)
        return call.fail(bus::error::kFile, path + QStringLiteral(": ") + error);
    call.reply();
}

void Norvanex::SaveFile(const BusCall &call)
{
    // Same checks and the same two paths as LoadFile, in the saving direction.
    const QString path = call.arg(0).toString();
    if (path.isEmpty())
        return call.fail(bus::error::kFile, QStringLiteral("No file name given"));
    QString error;
    NcDocument &doc = station().document();
    bool ok;
    if (auto *pd = dynamic_cast<ProgramDocument *>(&doc)) {
        ok = pd->saveFile(path, &error);
    } else {
        const FileResult r = ProgramFile::save(path, doc.lines());
        ok = r.ok;
        error = r.error;
    }
    if (!ok)
        return call.fail(bus::error::kFile, path + QStringLiteral(": ") + error);
    call.reply();
}

void Norvanex::Abort()
{
    // The cancel flag is set before the engine is aborted, and the send request is cleared so a
    // pending request does not start a new transfer after the port reopens.
    Station &s = station();
    // The transfer ends at its next test; a send waiting for its start signal stops waiting.
    s.flags().cancel = true;
    s.sender().abort();
    s.flags().sendRequested = false;
    // The port is closed and opened again without starting a transfer.
    s.comm_close();
    s.comm_open();
    // The panel's buttons are enabled again once the port is back.
    s.panel().enable_buttons();
}

void Norvanex::SendLine(const BusCall &call)
{
    // Checked before the reply is deferred, so a busy station gets an immediate error.
    if (sendInProgress())
        return call.fail(bus::error::kBusy, QStringLiteral("A send is in progress: the line was not sent"));
    Station &s = station();
    // The call is answered later: on sendEnded, or below if the engine refuses the line.
    const BusCall later = call.later();
    // Shared by the handler and the code below so the caller gets exactly one answer, even if
    // sendEnded fires inside send() itself.
    auto answered = std::make_shared<bool>(false);
    // Held in a shared pointer so the handler can disconnect itself on its first run; later sends
    // then do not reach it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&s, &Station::sendEnded, this, [later, answered, connection](SendOutcome outcome) {
        QObject::disconnect(*connection);
        if (*answered)
            return;
        *answered = true;
        // Any outcome other than WriteFailed answers with an empty string.
        if (outcome == SendOutcome::WriteFailed)
            later.fail(bus::error::kFailed, QStringLiteral("The line could not be written to the port"));
        else
            later.reply({QString()});
    });
    // The line goes out at once: the machine's start signal is not awaited.
    const bool wait = s.profile().WaitForSignal;
    // The profile's setting is restored right after send() returns, whether or not the send
    // started.
    s.profile().WaitForSignal = false;
    // The line goes out as Latin-1 bytes, one line on its own.
    const bool started =
        s.sender().send(std::make_unique<SingleLineSource>(call.arg(0).toString().toLatin1()));
    s.profile().WaitForSignal = wait;
    // A refused send raises no sendEnded, so the handler is removed and the caller is told the
    // station was busy. If the handler already answered, nothing more is sent.
    if (!started && !*answered) {
        *answered = true;
        QObject::disconnect(*connection);
        later.fail(bus::error::kBusy, QStringLiteral("A send is in progress: the line was not sent"));
    }
}

void Norvanex::Line(const BusCall &call)
{
    const NcDocument &doc = station().document();
    // An index below 1 reads line 1.
    const int index = std::max(call.arg(0).toInt(), 1);
    if (index > doc.lineCount())
        return call.fail(bus::error::kLineRange, QStringLiteral("Line %1 is outside the editor (%2 lines)")
                                                     .arg(call.arg(0).toInt())
                                                     .arg(doc.lineCount()));
    // The 1-based index becomes the document's 0-based one.
    call.reply({doc.line(index - 1)});
}

void Norvanex::SetLine(const BusCall &call)
{
    NcDocument &doc = station().document();
    const int index = call.arg(0).toInt();
    // Unlike Line, SetLine does not clamp: an index of 0 or below is rejected.
    if (index < 1 || index > doc.lineCount())
        return call.fail(
            bus::error::kLineRange,
            QStringLiteral("Line %1 is outside the editor (%2 lines)").arg(index).arg(doc.lineCount()));
    // Replaces one existing line; SetLine never adds lines.
    doc.setLine(index - 1, call.arg(1).toString());
    call.reply();
}

} // namespace norvane
