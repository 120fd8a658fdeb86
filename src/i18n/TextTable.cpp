/*
 * Keeps one text per TextKey. TextKeys.inc is expanded twice, once into the enum and once into
 * kEntries here, so each enum value indexes its own key name and English text; the static_assert
 * keeps the two lists the same length. A language is always read over a fresh English table.
 */
#include "TextTable.h"

#include "config/IniFile.h"
#include "config/UserFiles.h"

namespace norvane {

namespace {
struct Entry
{
    const char *key;
    const char *english;
};
constexpr Entry kEntries[] = {
#define NORVANE_TEXT(key, english) {#key, english},
#include "TextKeys.inc"
#undef NORVANE_TEXT
};
static_assert(std::size(kEntries) == TextKeyCount);
} // namespace

TextTable::TextTable() { resetToEnglish(); }

const char *TextTable::keyName(TextKey key) { return kEntries[key].key; }

QString TextTable::english(TextKey key) { return QString::fromUtf8(kEntries[key].english); }

void TextTable::resetToEnglish()
{
    for (int i = 0; i < TextKeyCount; ++i)
        m_texts[i] = english(TextKey(i));
}

QString TextTable::load_language(const QString &name, const QString &userDir)
{
    resetToEnglish();
    if (name.isEmpty() || name == QLatin1StringView(kDefaultEnglish))
        return {};
    // A name typed on another system may use either separator.
    QString path = name;
    path.replace(u'\\', u'/');
    path = UserFiles::resolve(path, userDir);
    IniFile ini(path);
    if (!ini.exists())
        return {};
    // A key missing from the file is read with its English text as the default, so that key stays
    // English.
    for (int i = 0; i < TextKeyCount; ++i)
        m_texts[i] =
            ini.readString(QStringLiteral("Language"), QLatin1StringView(kEntries[i].key), m_texts[i]);
    return path;
}

} // namespace norvane
