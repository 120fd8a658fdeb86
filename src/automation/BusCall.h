// BusCall: one incoming method call on one of Norvane's bus objects, with the helpers every
// object uses to answer it: a reply, an error with its text, and a delayed answer for calls
// that end later (a line being sent, a sink's answer). Also the converters that turn a client's
// value into the text, number or truth value a member needs, as loosely as the member allows.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <optional>

namespace norvane {

struct BusCall
{
    QDBusMessage message;
    QDBusConnection connection;

    QVariant arg(int i) const { return message.arguments().value(i); }
    void reply(const QVariantList &out = {}) const { connection.send(message.createReply(out)); }
    void fail(const char *name, const QString &text) const
    {
        connection.send(message.createErrorReply(QString::fromLatin1(name), text));
    }
    void fail(const QString &name, const QString &text) const
    {
        connection.send(message.createErrorReply(name, text));
    }
    // No member of this name and signature.
    void unknownMethod() const
    {
        fail("org.freedesktop.DBus.Error.UnknownMethod",
             QStringLiteral("No such method: %1(%2)").arg(message.member(), message.signature()));
    }
    // The call is answered later with reply() or fail() on this copy.
    BusCall later() const
    {
        message.setDelayedReply(true);
        return *this;
    }
};

namespace busvalue {
// A client's value as text (strings, numbers and truth values convert).
std::optional<QString> text(const QVariant &v);
// A client's value as a 32-bit integer (integers, and text that reads as one).
std::optional<int> integer(const QVariant &v);
// A client's value as a truth value (booleans, integers, "true"/"false"/"1"/"0").
std::optional<bool> truth(const QVariant &v);
// The value inside a D-Bus variant, as many levels down as it is wrapped.
QVariant unwrap(QVariant v);
} // namespace busvalue

} // namespace norvane
