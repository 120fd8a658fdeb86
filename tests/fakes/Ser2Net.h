// Ser2Net: ser2net serving one device (one end of a PtyPair) with Telnet COM-PORT-OPTION on a
// free port of 127.0.0.1, for tests of rfc2217:// ports against a real device server.
// installed() is false when ser2net is missing (the test then skips).
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace norvane {

class Ser2Net
{
public:
    explicit Ser2Net(const QString &device);
    ~Ser2Net();
    bool installed() const { return !m_exe.isEmpty(); }
    // Listening for connections.
    bool running() const { return m_listening; }
    // What ser2net printed, for a failure message.
    QByteArray output() { return m_proc.readAll(); }
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }
    void stop();

private:
    bool listening() const;

    QTemporaryDir m_dir;
    QString m_exe;
    QProcess m_proc;
    quint16 m_port = 0;
    bool m_listening = false;
};

} // namespace norvane
