// Atomic replacement of a file: the bytes go to a temporary file beside the target; every write
// is checked (a short write is continued, ENOSPC and every other error fail), the file is synced
// to the disk, renamed over the target, and the folder is synced so the rename itself survives a
// power cut. A failure removes the temporary file, leaves the old file as it was and reports the
// file name and the system's reason ("No space left on device").
//
// The new file takes the permissions of the file it replaces (a new file: 0666 less the umask).
// A symbolic link at the target is replaced by the file, never written through.
//
// AtomicFileWriter is the streaming form (a Direct File reception): write() as the bytes come,
// commit() once at the end; a writer destroyed without commit() removes its temporary file.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace norvane {

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error);

class AtomicFileWriter
{
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Creates the temporary file beside `path`; false with error() when it cannot be created.
    bool open(const QString &path);
    // Appends all of `bytes` (or fails: the writer is then spoiled and commit() fails).
    bool write(const QByteArray &bytes);
    bool write(const char *data, qsizetype size);
    // Syncs, renames over the target and syncs the folder; false with error() on any failure.
    // The writer is closed afterwards either way.
    bool commit();
    // Drops the temporary file; the target is untouched.
    void cancel();

    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    // "path: reason" of the first failure.
    const QString &error() const { return m_error; }

private:
    void fail(int err);

    int m_fd = -1;
    QString m_path;
    QByteArray m_target;
    QByteArray m_temp;
    QString m_error;
};

// A test seam: every write of the routines above goes through this function. Tests replace it to
// make the Nth write fail or come up short; nullptr restores ::write.
using AtomicWriteFunction = ssize_t (*)(int fd, const void *data, size_t size);
void setAtomicWriteFunction(AtomicWriteFunction fn);

// The same checked write loop for files that are appended to (the recovery journal): continues
// short writes, retries EINTR; false with errno set on failure.
bool writeAllChecked(int fd, const char *data, qsizetype size);

} // namespace norvane
