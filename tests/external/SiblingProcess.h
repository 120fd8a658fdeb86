// SiblingProcess: the stand-in sibling program (vistarosim) on the test's private session bus,
// started with a program and options and stopped when the fixture goes.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace norvane {

class SiblingProcess
{
public:
    ~SiblingProcess() { stop(); }

    static bool busAvailable() { return QDBusConnection::sessionBus().isConnected(); }
    static bool registered()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.brightmill.Vistaro"));
    }

    // Starts the sibling holding `program` (lines joined with CR LF); false when it did not come up.
    bool start(const QStringList &program, const QStringList &options = {})
    {
        waitGone();
        QFile f(m_dir.filePath(QStringLiteral("prog.nc")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (const QString &l : program)
            f.write(l.toLatin1() + "\r\n");
        f.close();
        m_proc.setProgram(QStringLiteral(VISTAROSIM_PATH));
        m_proc.setArguments(options + QStringList{QStringLiteral("--log"), logPath(), f.fileName()});
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_proc.canReadLine() && t.elapsed() < 5000)
            m_proc.waitForReadyRead(100);
        return m_proc.readLine().startsWith("READY");
    }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000))
            m_proc.kill();
        m_proc.waitForFinished(1000);
        waitGone();
    }
    // The calls the sibling received, one per line ("Position 0", "AtEnd", ...).
    QStringList calls() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    QString programPath() const { return m_dir.filePath(QStringLiteral("prog.nc")); }

private:
    static void waitGone()
    {
        QElapsedTimer t;
        t.start();
        while (registered() && t.elapsed() < 3000)
            QThread::msleep(10);
    }

    QTemporaryDir m_dir;
    QProcess m_proc;
};

} // namespace norvane
