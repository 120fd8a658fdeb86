/*
 * Works out the user files folder: the environment setting, else a folder under the documents
 * location, created when missing, else the program's folder; directory() keeps the first result in
 * a function-local static.
 */
#include "UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace norvane {

QString UserFiles::withSlash(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString UserFiles::resolve(const QString &name, const QString &userDir)
{
    // A name holding any "/" is taken as already naming its folder and is returned unchanged.
    if (name.isEmpty() || name.contains(u'/'))
        return name;
    return userDir + name;
}

QString UserFiles::compute()
{
    QString dir = qEnvironmentVariable("NORVANE_USER_DIR");
    if (dir.isEmpty()) {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!docs.isEmpty())
            dir = withSlash(docs) + QStringLiteral("Brightmill/Norvane/");
    }
    if (!dir.isEmpty() && QDir().mkpath(dir))
        return withSlash(QDir::cleanPath(QDir(dir).absolutePath()));
    // Without an application object the program's folder is unknown, so the current directory is
    // used.
    const QString app =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSlash(app);
}

QString UserFiles::directory()
{
    static const QString dir = compute();
    return dir;
}

} // namespace norvane
