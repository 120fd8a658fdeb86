// A language file is a settings file with a "Language" section that replaces the texts the
// operator sees. Any bytes: every text is read over the English defaults, and loading English
// again restores them.
#include "FuzzSupport.h"

#include "i18n/TextTable.h"

#include <QFile>
#include <QTemporaryDir>

using namespace norvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initOnce();
    static QTemporaryDir dir;
    const QString userDir = dir.path() + u'/';
    {
        QFile f(userDir + QStringLiteral("Fuzz.lng"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fuzz::fail("cannot write the fixture", f.errorString());
    }
    TextTable texts;
    if (texts.load_language(QStringLiteral("Fuzz.lng"), userDir).isEmpty())
        fuzz::fail("language file not found", userDir);
    for (int i = 0; i < TextKeyCount; ++i)
        (void)texts.get(TextKey(i)).size();
    texts.load_language(QLatin1StringView(TextTable::kDefaultEnglish), userDir);
    for (int i = 0; i < TextKeyCount; ++i)
        if (texts.get(TextKey(i)) != TextTable::english(TextKey(i)))
            fuzz::fail("English not restored", QLatin1StringView(TextTable::keyName(TextKey(i))));
    return 0;
}
