// ProfileStore: DNC.ini as the station sees it. It lists the machines, loads a machine section
// into a Profile with every read rule applied, and stores the settings form back with every
// store rule, key by key in the order of the key table. It keeps no copy of the file: each
// operation reads (and each write replaces) DNC.ini at once.
#pragma once

#include "Profile.h"

#include <QString>
#include <QStringList>

namespace norvane {

// The settings form as a person left it: typed texts for the fields read as expressions, the
// chosen items, and the rest of the values. Storing normalises it (and updates the texts that
// the form shows, such as a port of "0" becoming "1").
struct SettingsForm
{
    Profile values;       // choices, check marks and plain texts; CommParity empty: no choice
    QString languageFile; // the language entry ("Default - English" or a file name)
    QString baudText;     // the selected baud rate; empty when none is selected
    QString portText;
    QString punchWaitText;
    QString renumberStartText;
    QString renumberIncrementText;
    QString autoReceiveSecondsText;

    // The form as a load fills it.
    static SettingsForm fromProfile(const Profile &p, const QString &languageFile);
};

struct StoreResult
{
    bool ok = true;
    QString error;
    int keysWritten = 0; // machine keys written before a failure
};

// One directory shortcut of the section Dirs: a description (no comma) and a folder.
struct DirShortcut
{
    QString description;
    QString path;
    bool operator==(const DirShortcut &) const = default;
};

// What a change of the machine list came to.
enum class MachineEdit {
    Done,
    NameEmpty,      // nothing to do
    NameNotAllowed, // "Norvane", "Dirs", brackets or control characters
    NameExists,     // another machine has this name (letter case aside)
    NoSuchMachine,
    WriteFailed, // DNC.ini could not be replaced; it is as it was
};

class ProfileStore
{
public:
    explicit ProfileStore(QString userDir);

    const QString &userDir() const { return m_userDir; }
    QString iniPath() const { return m_userDir + QStringLiteral("DNC.ini"); }
    bool iniExists() const;

    // Machine sections in file order, without "Norvane", "Dirs" and "Serve".
    QStringList machines() const;
    // The machines the headless server serves when none are named: [Serve] Machines=, a comma-
    // separated list.
    QStringList serveMachines() const;
    bool hasMachine(const QString &name) const;

    QString globalString(const QString &key, const QString &def = {}) const;
    int globalInteger(const QString &key, int def) const;
    bool globalBool(const QString &key, bool def) const;
    bool writeGlobal(const QString &key, const QString &value, QString *error = nullptr);
    // The Select Start check mark of a machine section (the one machine key the store rules do
    // not write).
    bool writeSelectStart(const QString &section, bool on, QString *error = nullptr);

    // ---- the machine list (each change is one replacement of DNC.ini; `error` gets the file
    // system's words when that fails) ----
    // A name as a machine section can hold it: blanks around it dropped.
    static QString machineName(const QString &typed) { return typed.trimmed(); }
    // Why `name` cannot be a new machine's name (Done when it can). `except` is the machine
    // being renamed, which may change the letter case of its own name.
    MachineEdit checkNewName(const QString &name, const QString &except = {}) const;
    // A new machine: a copy of every key of `copyOf`, or, with `copyOf` empty, a section that
    // holds only DefaultDir = the user files folder.
    MachineEdit addMachine(const QString &name, const QString &copyOf, QString *error = nullptr);
    // The machine's section with all its keys.
    MachineEdit deleteMachine(const QString &name, QString *error = nullptr);
    // The section header of `from` (letter case aside) becomes `to`; its keys stay as written.
    MachineEdit renameMachine(const QString &from, const QString &to, QString *error = nullptr);
    // The sections in the order Norvane, Dirs, then the machines as listed; every other
    // section, comment and blank line stays.
    MachineEdit reorderMachines(const QStringList &order, QString *error = nullptr);

    // ---- directory shortcuts (section Dirs) ----
    // The shortcuts in the order of the section's keys, whatever their names; a value is split at
    // its first comma; empty values and values without a comma are skipped. `keys` gets the
    // number of keys read, skipped ones included.
    QList<DirShortcut> shortcuts(int *keys = nullptr) const;
    // The section's keys become Dir1 .. DirN in the list's order (value description + "," +
    // path, empty rows too). One replacement of the file; false with `error` when it fails.
    bool writeShortcuts(const QList<DirShortcut> &list, QString *error = nullptr);

    // Loads a machine section with the read rules. `previous` supplies what a rule keeps
    // (an unrecognised parity keeps the previous one). A missing section loads the defaults.
    // Values that cannot be converted (colours, the strip set) take their key's default;
    // their texts are appended to `warnings`.
    Profile load(const QString &section, const Profile &previous, QStringList *warnings = nullptr) const;

    // The store rules applied to a form, without writing: the profile the store would hold.
    // Fails only for a baud rate that is not selected or not a number.
    static StoreResult normalise(SettingsForm &form, Profile *out);

    // Writes LanguageFile, then every machine key of the form to `section` in table order, in
    // one replacement of the file. When that fails (a full disk) the section stays as it was and
    // `active` is not changed; otherwise `active` receives every value written.
    StoreResult store(SettingsForm &form, const QString &section, Profile *active) const;

    // Applies the read rules that depend only on values (used by load and tests).
    static void applyReadRules(Profile &p, const QString &userDir);

private:
    QString m_userDir;
};

} // namespace norvane
