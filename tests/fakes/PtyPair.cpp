/*
 * Runs socat as a child process to join two raw pseudo-terminals, whose symlinks sit at a() and
 * b() inside a temporary directory, and gives the test side a raw non-blocking descriptor. The
 * constructor starts socat only when it is found and the directory is valid, and start waits up to
 * five seconds for both links to appear. stop kills and reaps the child; cut only kills it;
 * restart reaps the child, removes the stale links and starts socat again.
 */
#include "PtyPair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace norvane {

PtyPair::PtyPair()
{
    m_socat = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("socat")));
    if (m_socat.isEmpty() || !m_dir.isValid())
        return;
    m_ok = start();
}

bool PtyPair::start()
{
    const QByteArray argA = "pty,raw,echo=0,link=" + QFile::encodeName(a());
    const QByteArray argB = "pty,raw,echo=0,link=" + QFile::encodeName(b());
    char *argv[] = {m_socat.data(), const_cast<char *>(argA.constData()),
                    const_cast<char *>(argB.constData()), nullptr};
    // The child inherits this process's environment.
    if (::posix_spawn(&m_pid, m_socat.constData(), nullptr, nullptr, argv, environ) != 0) {
        m_pid = 0;
        return false;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        // Both links exist only once socat has created its terminals, so a link opened before that
        // would find no file.
        if (QFileInfo::exists(a()) && QFileInfo::exists(b()))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void PtyPair::stop(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
}

void PtyPair::cut()
{
    // m_pid is kept, so a later stop or restart still reaps the killed child.
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

bool PtyPair::restart()
{
    stop(SIGKILL);
    // A killed socat leaves its links behind, pointing at nothing.
    QFile::remove(a());
    QFile::remove(b());
    return start();
}

PtyPair::~PtyPair() { stop(SIGTERM); }

PtyEnd::PtyEnd(const QString &path)
{
    // O_NONBLOCK lets read() return as soon as nothing is pending instead of blocking the test.
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return;
    termios t{};
    ::tcgetattr(m_fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m_fd, TCSANOW, &t);
}

PtyEnd::~PtyEnd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray PtyEnd::read()
{
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        // Stops on 0 or -1, including EAGAIN when the buffer is empty, and returns whatever
        // arrived before that.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

void PtyEnd::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        // Short writes continue from the point reached; when nothing fits, it sleeps 1 ms and
        // retries until every byte is written.
        if (n > 0)
            done += n;
        else
            QThread::msleep(1);
    }
}

} // namespace norvane
