/*
 * Writes and reads files in a per-test temporary directory, reporting failures through QtTest.
 */
#include "TestDir.h"

#include <QFile>
#include <QtTest>

namespace norvane {

// QVERIFY2 here only records the failure and leaves the constructor.
TestDir::TestDir() { QVERIFY2(m_dir.isValid(), "cannot create a temporary directory"); }

void TestDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.errorString()));
    f.write(bytes);
}

QByteArray TestDir::read(const QString &name) const
{
    QFile f(file(name));
    // A missing or unreadable file reads as empty, just like an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace norvane
