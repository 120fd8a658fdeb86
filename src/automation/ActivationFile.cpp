/*
 * Builds and manages the session bus's activation file: path() puts it under the user's generic
 * data folder in dbus-1/services, named after the service; contents() writes the service name and
 * an Exec line that runs the executable with --automation; install() and remove() create or delete
 * the file.
 */
#include "ActivationFile.h"

#include "AutomationNames.h"
#include "config/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace norvane::ActivationFile {

QString path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/dbus-1/services/") + QLatin1StringView(bus::kService) +
           QStringLiteral(".service");
}

QByteArray contents(const QString &executable)
{
    // The bus splits Exec as a shell would: the path is quoted when it needs it.
    QString exec = executable;
    // Only letters, digits and these characters may stand unquoted; any other character, or an
    // empty path, forces quoting.
    static const QString plain = QStringLiteral("/._-+:@%,");
    bool quote = exec.isEmpty();
    for (QChar c : exec)
        if (!c.isLetterOrNumber() && !plain.contains(c))
            quote = true;
    // The path is wrapped in single quotes and each inner quote becomes '\'' so that the
    // shell-style split keeps it whole, e.g. /opt/it's becomes '/opt/it'\''s'.
    if (quote)
        exec = u'\'' + QString(exec).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    return "[D-BUS Service]\nName=" + QByteArray(bus::kService) + "\nExec=" + exec.toUtf8() +
           " --automation\n";
}

bool install(const QString &executable, QString *error)
{
    const QString file = path();
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QFileInfo(file).absolutePath() + QStringLiteral(": cannot create the folder");
        return false;
    }
    return writeFileAtomically(file, contents(executable), error);
}

bool remove(QString *error)
{
    QFile f(path());
    if (!f.exists() || f.remove())
        return true;
    if (error)
        *error = f.fileName() + QStringLiteral(": ") + f.errorString();
    return false;
}

} // namespace norvane::ActivationFile
