// SmallDisk: a 64 KiB tmpfs mounted for one test, to run saves into a disk that is (nearly)
// full. Mounting needs root or CAP_SYS_ADMIN; where it is not allowed, mounted() is false and
// skipReason() says why (the test then skips). fill() takes every free block.
//
// FailingWrites: replaces the checked file writes with ones that fail from the Nth write on
// (with the given errno) to files whose path contains a marker, and may cut every write short.
// Restores the ordinary writes when it goes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace norvane {

class SmallDisk
{
public:
    explicit SmallDisk(int kib = 64);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    const QString &skipReason() const { return m_why; }
    QString path() const { return m_dir.path() + u'/'; }
    QString file(const QString &name) const { return path() + name; }
    // Writes a ballast file until the disk is full; release() frees it again.
    void fill();
    void release();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

class FailingWrites
{
public:
    // Writes to files whose path contains `pathPart` (or one of its "|"-separated parts) fail from the `nth`
    // (1-based) on with `err`; nth 0 never fails. Every write (of any file) takes at most `maxPerWrite` bytes
    // (0: all).
    FailingWrites(const QByteArray &pathPart, int nth, int err, qint64 maxPerWrite = 0);
    ~FailingWrites();
    FailingWrites(const FailingWrites &) = delete;
    FailingWrites &operator=(const FailingWrites &) = delete;
    // Writes to matching files so far (counted with nth 0 too).
    static int matchingWrites();
};

// Files in `dir` whose names show they are left-over temporary files of a replacement.
QStringList leftoverTemporaries(const QString &dir);

} // namespace norvane
