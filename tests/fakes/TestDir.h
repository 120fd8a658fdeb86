// TestDir: a private user files directory for one test, with helpers to write files into it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace norvane {

class TestDir
{
public:
    TestDir();
    QString path() const { return m_dir.path() + u'/'; } // ends in "/" like the user files directory
    QString file(const QString &name) const { return path() + name; }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

} // namespace norvane
