/*
 * Talks to the sibling's service over a private libdbus session-bus connection. connect() opens
 * the connection, checks that the service has an owner or can be activated, and starts it when
 * needed. Every call goes through send(), which builds a method call with at most one integer or
 * text argument and returns a Pending handle, and then answer(), which blocks on that handle,
 * drains the connection's other incoming messages, and turns the reply into lastError() text or a
 * QVariant. prefetchNext() puts the next round's Advance, AtEnd and CurrentLine calls on the bus
 * early, and advance(), atEnd() and currentLine() take those answers through callOrTake(), calling
 * directly when nothing was asked ahead.
 */
#include "VistaroClient.h"

#include <dbus/dbus.h>

#include <QStringList>

namespace norvane {

namespace {

// The text of a libdbus error, freed.
QString takeError(DBusError *err)
{
    // A set error may carry no message, so its name is used instead; dbus_error_free also
    // reinitialises the error, so the same DBusError can be passed to libdbus again.
    const QString text = QString::fromUtf8(err->message ? err->message : err->name);
    dbus_error_free(err);
    return text;
}

// The names the bus could start on demand.
QStringList activatableNames(DBusConnection *bus, QString *error)
{
    // Asks the bus daemon itself for the names it can start on demand.
    DBusMessage *msg = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                    "ListActivatableNames");
    DBusError err;
    dbus_error_init(&err);
    // Blocks for up to 10000 ms; the reply is owned here and released at the end.
    DBusMessage *reply = msg ? dbus_connection_send_with_reply_and_block(bus, msg, 10000, &err) : nullptr;
    if (msg)
        dbus_message_unref(msg);
    QStringList names;
    // An empty list with `error` set means the bus could not be asked, while an empty `error`
    // means the list really came back; connect() tells "not installed" from a bus failure this
    // way.
    if (!reply) {
        *error = takeError(&err);
        return names;
    }
    char **list = nullptr;
    int count = 0;
    // The reply's single argument is an array of strings; libdbus hands back its own copy of the
    // string array, which is freed with dbus_free_string_array once converted.
    if (dbus_message_get_args(reply, &err, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, &count,
                              DBUS_TYPE_INVALID)) {
        for (int i = 0; i < count; ++i)
            names << QString::fromUtf8(list[i]);
        dbus_free_string_array(list);
    } else {
        *error = takeError(&err);
    }
    dbus_message_unref(reply);
    return names;
}

// A basic value of the answer, a variant's content taken out; an invalid QVariant for anything
// else (a structure, an array).
QVariant valueAt(DBusMessageIter *it)
{
    // The union gives dbus_message_iter_get_basic a target of the exact size of each basic type;
    // v{} zeroes it first.
    union {
        dbus_bool_t b;
        unsigned char y;
        dbus_int16_t n;
        dbus_uint16_t q;
        dbus_int32_t i;
        dbus_uint32_t u;
        dbus_int64_t x;
        dbus_uint64_t t;
        double d;
        const char *s;
    } v{};
    // A result sent as variant(int32 7) recurses once and yields int 7. UINT32 goes into
    // qulonglong, so 4000000000 stays positive, while bytes and 16-bit values fit an int.
    switch (dbus_message_iter_get_arg_type(it)) {
    case DBUS_TYPE_VARIANT: {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return valueAt(&inner);
    }
    case DBUS_TYPE_STRING:
    case DBUS_TYPE_OBJECT_PATH:
    case DBUS_TYPE_SIGNATURE: dbus_message_iter_get_basic(it, &v.s); return QString::fromUtf8(v.s);
    case DBUS_TYPE_BOOLEAN: dbus_message_iter_get_basic(it, &v.b); return bool(v.b);
    case DBUS_TYPE_BYTE: dbus_message_iter_get_basic(it, &v.y); return int(v.y);
    case DBUS_TYPE_INT16: dbus_message_iter_get_basic(it, &v.n); return int(v.n);
    case DBUS_TYPE_UINT16: dbus_message_iter_get_basic(it, &v.q); return int(v.q);
    case DBUS_TYPE_INT32: dbus_message_iter_get_basic(it, &v.i); return int(v.i);
    case DBUS_TYPE_UINT32: dbus_message_iter_get_basic(it, &v.u); return qulonglong(v.u);
    case DBUS_TYPE_INT64: dbus_message_iter_get_basic(it, &v.x); return qlonglong(v.x);
    case DBUS_TYPE_UINT64: dbus_message_iter_get_basic(it, &v.t); return qulonglong(v.t);
    case DBUS_TYPE_DOUBLE: dbus_message_iter_get_basic(it, &v.d); return v.d;
    // Arrays, structures and dictionaries give an invalid QVariant, which answer() reports as an
    // unusable result.
    default: return {};
    }
}

} // namespace

std::unique_ptr<VistaroClient> VistaroClient::connect(QString *error)
{
    // Turns on libdbus's thread locking before the first connection is opened.
    dbus_threads_init_default();
    DBusError err;
    dbus_error_init(&err);
    // A private connection rather than the shared one from dbus_bus_get, so only this client reads
    // its messages and the destructor may close it.
    DBusConnection *bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    if (!bus) {
        // The libdbus detail is dropped; the caller gets a fixed message.
        dbus_error_free(&err);
        *error = QStringLiteral("Vistaro: no session bus");
        return nullptr;
    }
    // A bus that goes away ends the calls with an error, never the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Owned from here on: every early return below releases the connection through the destructor.
    std::unique_ptr<VistaroClient> client(new VistaroClient(bus));
    const QString service = QLatin1StringView(kService);
    // An owned name means the sibling is already running and calls can go out at once.
    const bool onBus = dbus_bus_name_has_owner(bus, kService, &err);
    if (dbus_error_is_set(&err)) {
        *error = QStringLiteral("Vistaro: %1").arg(takeError(&err));
        return nullptr;
    }
    if (!onBus) {
        QString why;
        // Only an activatable name may be started. An empty reason means the name is unknown to
        // the bus ("not installed"); a non-empty one reports why the list could not be read.
        if (!activatableNames(bus, &why).contains(service)) {
            *error = why.isEmpty() ? QStringLiteral("Vistaro: %1 is not installed").arg(service)
                                   : QStringLiteral("Vistaro: %1").arg(why);
            return nullptr;
        }
        // With flags 0 and no result pointer, success means the bus started the service or found
        // it already running.
        if (!dbus_bus_start_service_by_name(bus, kService, 0, nullptr, &err)) {
            *error = QStringLiteral("Vistaro: %1").arg(takeError(&err));
            return nullptr;
        }
    }
    return client;
}

VistaroClient::~VistaroClient()
{
    // Assigning an empty Pending cancels and releases each call asked ahead while its connection
    // is still open.
    m_advance = Pending();
    m_atEnd = Pending();
    m_currentLine = Pending();
    // A private connection is closed before its last reference is dropped, as libdbus requires.
    dbus_connection_close(m_bus);
    dbus_connection_unref(m_bus);
}

VistaroClient::Pending &VistaroClient::Pending::operator=(Pending &&other) noexcept
{
    if (this != &other) {
        // The old call moves into a temporary whose destructor cancels and releases it when this
        // block ends; the self-assignment check keeps a call from being cancelled while it is
        // still held.
        Pending gone(std::move(*this));
        m_call = std::exchange(other.m_call, nullptr);
    }
    return *this;
}

VistaroClient::Pending::~Pending()
{
    if (!m_call)
        return;
    // After cancelling, libdbus ignores any reply that arrives later instead of keeping it.
    dbus_pending_call_cancel(m_call);
    dbus_pending_call_unref(m_call);
}

DBusMessage *VistaroClient::Pending::take()
{
    if (!m_call)
        return nullptr;
    // Returns at once when the answer is in the connection or the socket already.
    dbus_pending_call_block(m_call);
    // The caller takes ownership of the reply; emptying the handle makes a second take() return
    // null.
    DBusMessage *reply = dbus_pending_call_steal_reply(m_call);
    dbus_pending_call_unref(std::exchange(m_call, nullptr));
    return reply;
}

VistaroClient::Pending VistaroClient::send(const char *method, const QVariant &argument)
{
    // Every call goes to the fixed service, path and interface; only the method name varies.
    DBusMessage *msg = dbus_message_new_method_call(kService, kPath, kInterface, method);
    if (!msg)
        return {};
    const QLatin1StringView name(method);
    bool ok = true;
    // Only an int QVariant travels as INT32, any other valid value as its text, and an invalid one
    // sends no argument. Example: position(12) sends INT32 12, while advance() sends nothing.
    if (argument.typeId() == QMetaType::Int) {
        const dbus_int32_t n = argument.toInt();
        ok = dbus_message_append_args(msg, DBUS_TYPE_INT32, &n, DBUS_TYPE_INVALID);
    } else if (argument.isValid()) {
        const QByteArray text = argument.toString().toUtf8();
        const char *data = text.constData();
        if (text.contains('\0')) {
            // A bus text cannot hold a NUL: refused rather than cut short there.
            dbus_message_unref(msg);
            m_error = QStringLiteral("Vistaro %1: the text holds a NUL character").arg(name);
            return {};
        }
        ok = dbus_message_append_args(msg, DBUS_TYPE_STRING, &data, DBUS_TYPE_INVALID);
    }
    DBusPendingCall *call = nullptr;
    // The call is only queued here; m_timeoutMs bounds how long libdbus waits before the pending
    // call completes with an error.
    if (ok)
        ok = dbus_connection_send_with_reply(m_bus, msg, &call, m_timeoutMs) && call;
    dbus_message_unref(msg);
    if (!ok) {
        if (call)
            dbus_pending_call_unref(call);
        // exit_on_disconnect was turned off in connect(), so a lost bus ends up here and is named
        // as such.
        m_error = dbus_connection_get_is_connected(m_bus)
                      ? QStringLiteral("Vistaro %1: the call could not be sent").arg(name)
                      : QStringLiteral("Vistaro %1: the session bus has gone").arg(name);
        return {};
    }
    return Pending(call);
}

bool VistaroClient::answer(const char *method, Pending pending, QVariant *result)
{
    const QLatin1StringView name(method);
    // `pending` is taken by value, so the handle is empty after this on every path.
    DBusMessage *reply = pending.take();
    // Whatever else the bus sent this connection (its greeting) is dropped, so nothing piles up.
    while (dbus_connection_dispatch(m_bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (!reply) {
        m_error = QStringLiteral("Vistaro %1: no answer").arg(name);
        return false;
    }
    bool ok = true;
    // An error reply's first string argument is its message; passing a null DBusError lets a reply
    // without one fall back to the error name.
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char *text = nullptr;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        const QString why =
            text && *text ? QString::fromUtf8(text) : QString::fromUtf8(dbus_message_get_error_name(reply));
        m_error = QStringLiteral("Vistaro %1: %2").arg(name, why);
        ok = false;
    } else if (result) {
        DBusMessageIter it;
        // A reply without arguments fails only when a result was asked for; setFileName() passes
        // no result and so accepts it.
        if (!dbus_message_iter_init(reply, &it)) {
            m_error = QStringLiteral("Vistaro %1: no result").arg(name);
            ok = false;
        } else {
            *result = valueAt(&it);
            // For example, a method answering with an array fails here, and the message names the
            // reply's signature.
            if (!result->isValid()) {
                m_error = QStringLiteral("Vistaro %1: a result of type %2 cannot be used")
                              .arg(name, QString::fromUtf8(dbus_message_get_signature(reply)));
                ok = false;
            }
        }
    }
    // The reply is released on every path that got one.
    dbus_message_unref(reply);
    return ok;
}

bool VistaroClient::call(const char *method, const QVariant &argument, QVariant *result)
{
    Pending pending = send(method, argument);
    // An empty handle means send() has already set m_error.
    if (!pending)
        return false;
    return answer(method, std::move(pending), result);
}

bool VistaroClient::callOrTake(const char *method, Pending &pending, QVariant *result)
{
    // Nothing asked ahead: the method is called now without an argument; otherwise the prefetched
    // answer is taken and the handle emptied.
    if (!pending)
        return call(method, {}, result);
    return answer(method, std::move(pending), result);
}

void VistaroClient::prefetchNext()
{
    // A call still held means the last round was not fully taken, so nothing new is asked and at
    // most one round is ever on its way.
    if (m_advance || m_atEnd || m_currentLine)
        return;
    // In the order of the round; a call that cannot go out is made again when its turn comes.
    if (!(m_advance = send("Advance")) || !(m_atEnd = send("AtEnd")))
        return;
    m_currentLine = send("CurrentLine");
    // Out to the bus now, so that the answers are back by the time the round is taken.
    dbus_connection_flush(m_bus);
}

bool VistaroClient::fileName(QString *name)
{
    QVariant v;
    // The result is converted with toString, so a numeric answer also gives text.
    if (!call("GetFileName", {}, &v))
        return false;
    *name = v.toString();
    return true;
}

bool VistaroClient::setFileName(const QString &name) { return call("SetFileName", name); }

bool VistaroClient::programText(QString *text)
{
    QVariant v;
    if (!call("GetProgramText", {}, &v))
        return false;
    *text = v.toString();
    return true;
}

bool VistaroClient::setProgramText(const QString &text) { return call("SetProgramText", text); }

bool VistaroClient::position(int line) { return call("Position", line); }

bool VistaroClient::currentLine(QString *line)
{
    QVariant v;
    if (!callOrTake("CurrentLine", m_currentLine, &v))
        return false;
    *line = v.toString();
    return true;
}

bool VistaroClient::begin(const QString &label) { return call("Begin", label); }

bool VistaroClient::controlKind(int *kind)
{
    QVariant v;
    // toInt gives 0 for a result that does not convert.
    if (!call("ControlKind", {}, &v))
        return false;
    *kind = v.toInt();
    return true;
}

// No result is read: only an error reply, a missing answer or a failed send makes it fail.
bool VistaroClient::advance() { return callOrTake("Advance", m_advance, nullptr); }

bool VistaroClient::atEnd(bool *end)
{
    QVariant v;
    // toBool counts a true bool or a nonzero number as the end.
    if (!callOrTake("AtEnd", m_atEnd, &v))
        return false;
    *end = v.toBool();
    return true;
}

} // namespace norvane
