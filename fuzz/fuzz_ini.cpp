// DNC.ini as a person, another program or a broken disk leaves it: any bytes. The store reads
// it (sections, keys, values, integers, Booleans), a profile is loaded from every machine
// section with the read rules, and one key is written: the written value reads back and every
// other value the file held reads as before.
#include "FuzzSupport.h"

#include "config/IniFile.h"
#include "config/ProfileStore.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

using namespace norvane;

namespace {

// Every value as the first occurrence of its section and key reads it.
QHash<QString, QString> snapshot(const IniFile &ini)
{
    QHash<QString, QString> values;
    for (const QString &section : ini.sections())
        for (const QString &key : ini.keys(section)) {
            const QString id = section.toCaseFolded() + u'\n' + key.toCaseFolded();
            if (!values.contains(id))
                values.insert(id, ini.readString(section, key, QStringLiteral("\x01missing")));
        }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initOnce();
    static QTemporaryDir dir;
    const QString userDir = dir.path() + u'/';
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(userDir + QStringLiteral("DNC.ini"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            fuzz::fail("cannot write the fixture", f.errorString());
    }

    IniFile ini(userDir + QStringLiteral("DNC.ini"));
    for (const QString &section : ini.sections()) {
        (void)ini.hasSection(section);
        for (const QString &key : ini.keys(section)) {
            const std::optional<QString> v = ini.value(section, key);
            if (!v)
                fuzz::fail("a listed key has no value", section + u'/' + key);
            (void)ini.readInteger(section, key, -1);
            (void)ini.readBool(section, key, false);
            (void)IniFile::parseInteger(*v);
        }
    }

    // Profiles: every machine section (a bounded number), then the global values.
    const ProfileStore store(userDir);
    Profile previous;
    const QStringList machines = store.machines();
    for (qsizetype i = 0; i < qMin<qsizetype>(machines.size(), 8); ++i) {
        QStringList warnings;
        previous = store.load(machines[i], previous, &warnings);
    }
    (void)store.globalString(QStringLiteral("LanguageFile"));

    // One write keeps everything else as it was.
    const QHash<QString, QString> before = snapshot(ini);
    const QString section = ini.sections().value(0, QStringLiteral("Default"));
    const QString key = QStringLiteral("CommBaudRate");
    if (!ini.writeString(section, key, QStringLiteral("9600")))
        fuzz::fail("write refused", ini.errorString());
    IniFile after(userDir + QStringLiteral("DNC.ini"));
    if (after.readString(section, key) != QLatin1StringView("9600"))
        fuzz::fail("written value does not read back",
                   section + u'/' + key + QStringLiteral(" = ") + after.readString(section, key));
    const QHash<QString, QString> now = snapshot(after);
    const QString written = section.toCaseFolded() + u'\n' + key.toCaseFolded();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == written)
            continue;
        if (now.value(it.key(), QStringLiteral("\x01gone")) != it.value())
            fuzz::fail("a write changed another value", it.key() + QStringLiteral(": ") + it.value() +
                                                            QStringLiteral(" -> ") + now.value(it.key()));
    }
    return 0;
}
