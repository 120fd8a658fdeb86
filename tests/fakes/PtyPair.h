// PtyPair: two pseudo-terminals joined by socat, for tests of the byte path: a link opens one
// end, the test plays the machine control on the other. available() is false when socat is
// missing (the test then skips).
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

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

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
    bool m_ok = false;
    qint64 m_pid = 0;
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
