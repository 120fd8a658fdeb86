#include "AtomicFile.h"

#include <QSaveFile>

namespace norvane {

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile f(path);
    // Never fall back to writing the target in place: a half-written settings file or program
    // is worse than a reported failure.
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

} // namespace norvane
