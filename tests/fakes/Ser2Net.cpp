/*
 * Runs a real ser2net process for one test, serving a device through an RFC 2217 Telnet accepter
 * on a loopback TCP port. The constructor finds the executable, reserves a port, writes a YAML
 * configuration into its temporary directory, starts the process and polls the kernel's TCP tables
 * until that port is listening. Any early return leaves the object not running. stop(), which the
 * destructor also calls, ends the process.
 */
#include "Ser2Net.h"

#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace norvane {

Ser2Net::Ser2Net(const QString &device)
{
    m_exe = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    // The two sbin directories are searched only when PATH has no ser2net.
    if (m_exe.isEmpty())
        m_exe = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (m_exe.isEmpty() || !m_dir.isValid())
        return;
    {
        // The kernel picks a free port on 127.0.0.1. The probe closes at the end of this block so
        // that ser2net can bind the same port.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return;
        m_port = probe.serverPort();
    }
    QFile yaml(m_dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!yaml.open(QIODevice::WriteOnly))
        return;
    yaml.write(QStringLiteral("connection: &dnc\n"
                              "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                              "  connector: serialdev,%2,9600n81,local\n"
                              "  options:\n"
                              "    mdns: false\n")
                   .arg(m_port)
                   .arg(device)
                   .toUtf8());
    yaml.close();
    // Merged channels let output() return stdout and stderr together.
    m_proc.setProcessChannelMode(QProcess::MergedChannels);
    // -n: stay in the foreground; -u: no UUCP lock files (the device is a test's own pty).
    m_proc.start(m_exe, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), yaml.fileName(),
                         QStringLiteral("-P"), m_dir.filePath(QStringLiteral("pid"))});
    if (!m_proc.waitForStarted(3000))
        return;
    // At most 300 checks 10 ms apart, about 3 s in all. If the port never appears, m_listening
    // stays false and running() reports it.
    for (int i = 0; i < 300 && !m_listening; ++i) {
        m_listening = listening();
        if (!m_listening)
            QThread::msleep(10);
    }
}

Ser2Net::~Ser2Net() { stop(); }

void Ser2Net::stop()
{
    // Nothing is done when the process never started or has already ended, so the destructor does
    // nothing after an explicit stop().
    if (m_proc.state() == QProcess::NotRunning)
        return;
    m_proc.terminate();
    // SIGTERM first, and a kill only after 3 s without exit; the last wait reaps the killed
    // process.
    if (!m_proc.waitForFinished(3000))
        m_proc.kill();
    m_proc.waitForFinished(1000);
}

// The port is in the kernel's table of listening TCP sockets.
bool Ser2Net::listening() const
{
    // The tables show the local port as four upper-case hex digits after a colon: port 5000 gives
    // ":1388 ".
    const QByteArray local = QStringLiteral(":%1 ").arg(m_port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 1 is the local address and field 3 the state, where "0A" means listening. The
            // address itself is not compared, so a listener on any address with this port counts.
            if (fields.size() > 3 && QByteArray(fields[1] + ' ').endsWith(local) && fields[3] == "0A")
                return true;
        }
    }
    return false;
}

} // namespace norvane
