// Atomic replacement of a file: the bytes go to a temporary file beside the target, are flushed
// to disk, and the temporary file is renamed over the target. A failure leaves the old file as
// it was and reports the file name and the system's reason.
#pragma once

#include <QByteArray>
#include <QString>

namespace norvane {

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *error);

} // namespace norvane
