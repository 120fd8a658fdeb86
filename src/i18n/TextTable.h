// TextTable: every user-visible text of Norvane, keyed by a T_ name, filled with the English
// defaults and overridden by a language file (INI section "Language", one key per text).
// load_language() always starts from the English defaults, so choosing "Default - English"
// restores them. Engines read texts at the moment they show them: texts.get(T_READY).
#pragma once

#include <QString>

#include <array>

namespace norvane {

enum TextKey : int {
#define NORVANE_TEXT(key, english) key,
#include "TextKeys.inc"
#undef NORVANE_TEXT
    TextKeyCount
};

class TextTable
{
public:
    TextTable();

    const QString &get(TextKey key) const { return m_texts[key]; }
    const QString &operator[](TextKey key) const { return m_texts[key]; }
    void set(TextKey key, const QString &text) { m_texts[key] = text; }

    static const char *keyName(TextKey key);
    static QString english(TextKey key);

    // Resets to English, then reads the named language file over it. An empty name or
    // "Default - English" keeps English; a name without a folder is looked up in userDir;
    // a missing or unreadable file keeps English silently. Returns the path used (empty for
    // English).
    QString load_language(const QString &name, const QString &userDir);
    void resetToEnglish();

    static constexpr const char *kDefaultEnglish = "Default - English";

private:
    std::array<QString, TextKeyCount> m_texts;
};

} // namespace norvane
