// PtyPair: two pseudo-terminals joined by socat, for tests of the byte path: a link opens one
// end, the test plays the machine control on the other. available() is false when socat is
// missing (the test then skips).
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace norvane {

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    bool available() const { return m_ok; }
    QString a() const { return m_dir.path() + QStringLiteral("/a"); }
    QString b() const { return m_dir.path() + QStringLiteral("/b"); }
    // Ends the pair at once, as a pulled USB adapter would (safe from any thread).
    void cut();
    // Brings the pair back at the same paths after cut(), as an adapter plugged in again would
    // (safe from any thread); false when it did not come up.
    bool restart();

private:
    bool start();
    void stop(int signal);

    QTemporaryDir m_dir;
    bool m_ok = false;
    pid_t m_pid = 0;
    QByteArray m_socat;
};

// The machine control's end: a raw, non-blocking pseudo-terminal.
class PtyEnd
{
public:
    explicit PtyEnd(const QString &path);
    ~PtyEnd();
    bool isOpen() const { return m_fd >= 0; }
    QByteArray read(); // all pending bytes
    void write(const QByteArray &bytes);

private:
    int m_fd = -1;
};

} // namespace norvane
