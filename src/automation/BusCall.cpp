/*
 * Converts a client's argument values: unwrap strips nested D-Bus variants, and text, integer and
 * truth unwrap first, then accept only the scalar types isPlain lists, giving nullopt for lists,
 * maps, structures and the like.
 */
#include "BusCall.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <limits>

namespace norvane::busvalue {

QVariant unwrap(QVariant v)
{
    // Loops because a variant may hold another variant; a variant around a variant around int 5
    // yields 5.
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

namespace {
bool isPlain(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return true;
    default: return false;
    }
}
} // namespace

std::optional<QString> text(const QVariant &value)
{
    const QVariant v = unwrap(value);
    if (!isPlain(v))
        return std::nullopt;
    // Truth values become True or False instead of QVariant's lower-case text.
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

std::optional<int> integer(const QVariant &value)
{
    const QVariant v = unwrap(value);
    if (!isPlain(v))
        return std::nullopt;
    bool ok = false;
    if (v.metaType().id() == QMetaType::QString) {
        // Surrounding spaces are allowed, so " 42 " gives 42, while "4.5" fails.
        const QString t = v.toString().trimmed();
        const int n = t.toInt(&ok);
        if (ok)
            return n;
        return std::nullopt;
    }
    if (v.metaType().id() == QMetaType::Double) {
        const double d = v.toDouble();
        // The range is checked before the cast, and values inside it are rounded, so 2.5 gives 3.
        if (d < -2147483648.0 || d > 2147483647.0)
            return std::nullopt;
        return int(qRound(d));
    }
    // Bool, UChar, the short and the 64-bit types land here; true gives 1, and a UInt of
    // 3000000000 is outside the int range and gives nullopt.
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<bool> truth(const QVariant &value)
{
    const QVariant v = unwrap(value);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (v.metaType().id() == QMetaType::QString) {
        // Only the words true and false are read here, in any case; other text falls through to
        // integer, so "1" is true and "yes" gives nullopt.
        const QString t = v.toString().trimmed();
        if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (const std::optional<int> n = integer(v))
        return *n != 0;
    return std::nullopt;
}

} // namespace norvane::busvalue
