/*
 * Gives tests a tiny tmpfs to fill up, and a hook that makes the atomic file writes fail or come
 * up short. SmallDisk mounts the tmpfs over its temporary directory and unmounts it when
 * destroyed. fill() and release() add and remove a ballast file on it. FailingWrites keeps its
 * settings in file-scope globals read by failingWrite, which it installs with
 * setAtomicWriteFunction and removes in its destructor. For that reason only one instance's
 * settings are in effect at a time.
 */
#include "SmallDisk.h"

#include "config/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace norvane {

SmallDisk::SmallDisk(int kib)
{
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("cannot create a temporary directory");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
    // Without the privilege to mount, errno's text goes into the skip reason and m_mounted stays
    // false.
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_why = QStringLiteral("a small tmpfs cannot be mounted here (%1); run as root to test a full disk")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH unmounts even while files are still open. This runs before m_dir is destroyed and
    // removes the directory.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallDisk::fill()
{
    const int fd = ::open(QFile::encodeName(file(QStringLiteral(".ballast"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // If the ballast cannot be opened, fill() returns quietly and the disk is not full.
    if (fd < 0)
        return;
    const QByteArray block(1024, 'x');
    // Whole 1 KiB blocks are written until a write fails or writes nothing; single bytes then take
    // the space left.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    // The last partial block.
    while (::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
}

void SmallDisk::release() { QFile::remove(file(QStringLiteral(".ballast"))); }

namespace {
QByteArray g_part;
int g_nth = 0;
int g_err = 0;
qint64 g_max = 0;
int g_matching = 0;

ssize_t failingWrite(int fd, const void *data, size_t size)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // readlink does not terminate the path, so only the n bytes it returned are used.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    bool matches = false;
    for (const QByteArray &part : g_part.split('|'))
        matches = matches || (n > 0 && QByteArray(target, n).contains(part));
    if (matches)
        ++g_matching;
    // With nth 2, the first matching write goes through and the second and later ones fail with
    // g_err. The count grows either way.
    if (matches && g_nth > 0 && g_matching >= g_nth) {
        errno = g_err;
        return -1;
    }
    // The cap applies to every write, matching or not, so callers see short writes.
    if (g_max > 0 && size > size_t(g_max))
        size = size_t(g_max);
    return ::write(fd, data, size);
}
} // namespace

FailingWrites::FailingWrites(const QByteArray &pathPart, int nth, int err, qint64 maxPerWrite)
{
    g_part = pathPart;
    g_nth = nth;
    g_err = err;
    g_max = maxPerWrite;
    g_matching = 0;
    setAtomicWriteFunction(&failingWrite);
}

FailingWrites::~FailingWrites() { setAtomicWriteFunction(nullptr); }

int FailingWrites::matchingWrites() { return g_matching; }

QStringList leftoverTemporaries(const QString &dir)
{
    // QDir::Hidden is needed because these names start with a dot.
    return QDir(dir).entryList({QStringLiteral(".*.tmp-*")}, QDir::Files | QDir::Hidden);
}

} // namespace norvane
