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
//
// The client has a bus connection of its own, read only while it waits for an answer, so a drip
// feed costs no wake-ups beyond the send's own: the next round's calls go out as soon as a line
// is taken, their answers wait in the connection while the line is written, and taking them is
// a read of what is already there. (A connection shared with an event loop would wake a thread
// for every answer, three times a line.)
#pragma once

#include "send/DripFeedLineSource.h"

#include <QString>
#include <QVariant>

#include <memory>

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;

namespace norvane {

class VistaroClient : public SiblingWalk
{
public:
    static constexpr const char *kService = "org.brightmill.Vistaro";
    static constexpr const char *kPath = "/Vistarox";
    static constexpr const char *kInterface = "org.brightmill.Vistaro.Vistarox";

    // The sibling's object, or null with the reason in `error`.
    static std::unique_ptr<VistaroClient> connect(QString *error);
    ~VistaroClient() override;
    VistaroClient(const VistaroClient &) = delete;
    VistaroClient &operator=(const VistaroClient &) = delete;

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
    explicit VistaroClient(DBusConnection *bus) : m_bus(bus) {}

    // A call on its way; its answer is taken once.
    class Pending
    {
    public:
        Pending() = default;
        explicit Pending(DBusPendingCall *call) : m_call(call) {}
        Pending(Pending &&other) noexcept : m_call(std::exchange(other.m_call, nullptr)) {}
        Pending &operator=(Pending &&other) noexcept;
        ~Pending();
        explicit operator bool() const { return m_call != nullptr; }
        // Waits for the answer (no wait when it is already there); null when none came.
        DBusMessage *take();

    private:
        DBusPendingCall *m_call = nullptr;
    };

    // Sends one call with a text or an integer argument (or none); null when it could not go.
    Pending send(const char *method, const QVariant &argument = {});
    // One call and its first result (unwrapped from a variant) in `result` when given.
    bool call(const char *method, const QVariant &argument = {}, QVariant *result = nullptr);
    // The answer of a call (asked for ahead when `pending` holds it).
    bool callOrTake(const char *method, Pending &pending, QVariant *result);
    bool answer(const char *method, Pending pending, QVariant *result);

    DBusConnection *m_bus = nullptr;
    Pending m_advance, m_atEnd, m_currentLine; // asked for ahead
    QString m_error;
    int m_timeoutMs = 10000;
};

} // namespace norvane
