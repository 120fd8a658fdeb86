#include "VistaroClient.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace norvane {

std::unique_ptr<VistaroClient> VistaroClient::connect(QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QLatin1StringView(kService);
    if (!bus.isConnected() || !bus.interface()) {
        *error = QStringLiteral("Vistaro: no session bus");
        return nullptr;
    }
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface->isServiceRegistered(service).value()) {
        const QStringList activatable = iface->activatableServiceNames().value();
        if (!activatable.contains(service)) {
            *error = QStringLiteral("Vistaro: %1 is not installed").arg(service);
            return nullptr;
        }
        const QDBusReply<void> started = iface->startService(service);
        if (!started.isValid()) {
            *error = QStringLiteral("Vistaro: %1").arg(started.error().message());
            return nullptr;
        }
    }
    return std::unique_ptr<VistaroClient>(new VistaroClient(bus));
}

QDBusMessage VistaroClient::message(const char *method, const QVariantList &args) const
{
    QDBusMessage msg =
        QDBusMessage::createMethodCall(QLatin1StringView(kService), QLatin1StringView(kPath),
                                       QLatin1StringView(kInterface), QLatin1StringView(method));
    msg.setArguments(args);
    return msg;
}

bool VistaroClient::answer(const char *method, const QDBusMessage &reply, QVariant *result)
{
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString why = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        m_error = QStringLiteral("Vistaro %1: %2").arg(QLatin1StringView(method), why);
        return false;
    }
    if (result) {
        if (reply.arguments().isEmpty()) {
            m_error = QStringLiteral("Vistaro %1: no result").arg(QLatin1StringView(method));
            return false;
        }
        QVariant v = reply.arguments().first();
        if (v.canConvert<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        *result = v;
    }
    return true;
}

bool VistaroClient::call(const char *method, const QVariantList &args, QVariant *result)
{
    return answer(method, m_bus.call(message(method, args), QDBus::Block, m_timeoutMs), result);
}

bool VistaroClient::callOrTake(const char *method, std::optional<QDBusPendingCall> &pending, QVariant *result)
{
    if (!pending)
        return call(method, {}, result);
    QDBusPendingCall taken = *pending;
    pending.reset();
    taken.waitForFinished();
    return answer(method, taken.reply(), result);
}

void VistaroClient::prefetchNext()
{
    if (m_advance || m_atEnd || m_currentLine)
        return;
    m_advance = m_bus.asyncCall(message("Advance", {}), m_timeoutMs);
    m_atEnd = m_bus.asyncCall(message("AtEnd", {}), m_timeoutMs);
    m_currentLine = m_bus.asyncCall(message("CurrentLine", {}), m_timeoutMs);
}

bool VistaroClient::fileName(QString *name)
{
    QVariant v;
    if (!call("GetFileName", {}, &v))
        return false;
    *name = v.toString();
    return true;
}

bool VistaroClient::setFileName(const QString &name) { return call("SetFileName", {name}); }

bool VistaroClient::programText(QString *text)
{
    QVariant v;
    if (!call("GetProgramText", {}, &v))
        return false;
    *text = v.toString();
    return true;
}

bool VistaroClient::setProgramText(const QString &text) { return call("SetProgramText", {text}); }

bool VistaroClient::position(int line) { return call("Position", {line}); }

bool VistaroClient::currentLine(QString *line)
{
    QVariant v;
    if (!callOrTake("CurrentLine", m_currentLine, &v))
        return false;
    *line = v.toString();
    return true;
}

bool VistaroClient::begin(const QString &label) { return call("Begin", {label}); }

bool VistaroClient::controlKind(int *kind)
{
    QVariant v;
    if (!call("ControlKind", {}, &v))
        return false;
    *kind = v.toInt();
    return true;
}

bool VistaroClient::advance() { return callOrTake("Advance", m_advance, nullptr); }

bool VistaroClient::atEnd(bool *end)
{
    QVariant v;
    if (!callOrTake("AtEnd", m_atEnd, &v))
        return false;
    *end = v.toBool();
    return true;
}

} // namespace norvane
