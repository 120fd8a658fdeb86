// VistaroClient: the sibling program (the NC editor and plotter Vistaro) on the session bus:
// service org.brightmill.Vistaro, object /Vistarox, interface org.brightmill.Vistaro.Vistarox,
// one method per call (GetFileName, SetFileName, GetProgramText, SetProgramText; for the drip
// feed Position, CurrentLine, Begin, ControlKind, Advance, AtEnd). Results may come as plain
// values or wrapped in a variant.
//
// connect() is the creation of the sibling's object: it fails when there is no session bus or
// the service is neither on the bus nor activatable ("not installed"); an activatable service is
// started. Each call waits for its answer (at most callTimeoutMs) and fails with the sibling's
// error text, which lastError() then gives as "Vistaro <call>: <text>".
#pragma once

#include "send/DripFeedLineSource.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace norvane {

class VistaroClient : public SiblingWalk
{
public:
    static constexpr const char *kService = "org.brightmill.Vistaro";
    static constexpr const char *kPath = "/Vistarox";
    static constexpr const char *kInterface = "org.brightmill.Vistaro.Vistarox";

    // The sibling's object, or null with the reason in `error`.
    static std::unique_ptr<VistaroClient> connect(QString *error);

    bool fileName(QString *name);
    bool setFileName(const QString &name);
    bool programText(QString *text);
    bool setProgramText(const QString &text);

    bool position(int line) override;
    bool currentLine(QString *line) override;
    bool begin(const QString &label) override;
    bool controlKind(int *kind) override;
    bool advance() override;
    bool atEnd(bool *end) override;
    QString lastError() const override { return m_error; }
    void prefetchNext() override;

    // How long one call may take before it counts as failed.
    void setCallTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    explicit VistaroClient(const QDBusConnection &bus) : m_bus(bus) {}
    // One call; its first result (unwrapped from a variant) in `result` when given.
    bool call(const char *method, const QVariantList &args, QVariant *result = nullptr);
    QDBusMessage message(const char *method, const QVariantList &args) const;
    // The answer of a call (taken from `pending` when it was asked for ahead).
    bool answer(const char *method, const QDBusMessage &reply, QVariant *result);
    bool callOrTake(const char *method, std::optional<QDBusPendingCall> &pending, QVariant *result);

    QDBusConnection m_bus;
    std::optional<QDBusPendingCall> m_advance, m_atEnd, m_currentLine; // asked for ahead
    QString m_error;
    int m_timeoutMs = 10000;
};

} // namespace norvane
