#include "AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvane {

namespace {

std::atomic<AtomicWriteFunction> g_write{nullptr};

ssize_t writeSome(int fd, const char *data, size_t size)
{
    const AtomicWriteFunction fn = g_write.load(std::memory_order_relaxed);
    return fn ? fn(fd, data, size) : ::write(fd, data, size);
}

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The folder of a path ("." for a bare name), for the temporary file and the folder sync.
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray fileNameOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Syncs a folder so that a rename in it is on the disk. File systems that cannot sync a folder
// say EINVAL; there is nothing more to do for them.
int syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP)
        err = errno;
    ::close(fd);
    return err;
}

} // namespace

void setAtomicWriteFunction(AtomicWriteFunction fn) { g_write.store(fn); }

bool writeAllChecked(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = writeSome(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A regular file that takes nothing is full; say so rather than loop.
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

AtomicFileWriter::~AtomicFileWriter() { cancel(); }

void AtomicFileWriter::fail(int err)
{
    if (m_error.isEmpty())
        m_error = m_path + QStringLiteral(": ") + reason(err);
    cancel();
}

bool AtomicFileWriter::open(const QString &path)
{
    cancel();
    m_path = path;
    m_error.clear();
    m_target = QFile::encodeName(path);
    if (m_target.isEmpty() || m_target.endsWith('/')) {
        m_error = path + QStringLiteral(": ") + reason(EISDIR);
        return false;
    }
    const QByteArray folder = folderOf(m_target);
    const QByteArray base = folder + '/' + '.' + fileNameOf(m_target) + ".tmp-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temp = base + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int err = errno;
        m_temp.clear();
        fail(err);
        return false;
    }
    // The replacement keeps the permissions (and, where allowed, the owner) of the file it
    // replaces, so a program or DNC.ini shared by a group stays shared.
    struct stat st
    {
    };
    if (::lstat(m_target.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        ::fchmod(m_fd, st.st_mode & 07777);
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0) {
            // Not ours to give away: the file stays ours.
        }
    }
    return true;
}

bool AtomicFileWriter::write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }

bool AtomicFileWriter::write(const char *data, qsizetype size)
{
    if (m_fd < 0)
        return false;
    if (!writeAllChecked(m_fd, data, size)) {
        fail(errno);
        return false;
    }
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = m_path + QStringLiteral(": ") + reason(EBADF);
        return false;
    }
    // Delayed allocation can report a full disk only when the data is synced: the rename waits
    // for the sync, and so does the caller's "saved".
    if (::fsync(m_fd) != 0) {
        fail(errno);
        return false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno);
        return false;
    }
    if (::rename(m_temp.constData(), m_target.constData()) != 0) {
        fail(errno);
        return false;
    }
    m_temp.clear();
    // The new file is in place but might not survive a power cut: the caller is told, so it
    // keeps its own copy (a journal) rather than trust it.
    if (const int err = syncFolder(folderOf(m_target))) {
        m_error = m_path + QStringLiteral(": ") + reason(err);
        return false;
    }
    return true;
}

void AtomicFileWriter::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    AtomicFileWriter w;
    if (w.open(path) && w.write(bytes) && w.commit())
        return true;
    if (error)
        *error = w.error();
    return false;
}

} // namespace norvane
