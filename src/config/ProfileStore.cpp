/*
 * Loads and stores machine profiles in DNC.ini and edits its list of machine sections, opening a
 * fresh IniFile on iniPath() in each public call so edits by other programs are seen. Norvane,
 * Dirs and Serve are reserved sections, and every other section is a machine. load() reads each
 * table key with its default, settles parity, applies applyReadRules() and translates the strip
 * characters. store() saves the language file, passes the form through normalise(), writes the
 * stored keys in one batch and only then copies them into the active profile.
 */
#include "ProfileStore.h"

#include "Colour.h"
#include "IniFile.h"
#include "UserFiles.h"
#include "nctext/ControlString.h"
#include "nctext/Evaluator.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace norvane {

namespace {
const QString kGlobal = QStringLiteral("Norvane");
const QString kDirs = QStringLiteral("Dirs");
// The headless server's section: which machines `norvanectl serve` serves without a list.
const QString kServe = QStringLiteral("Serve");

// Compared without regard to case, as IniFile matches sections, so "norvane" or "DIRS" is reserved
// too.
bool isReservedSection(const QString &name)
{
    for (const QString &r : {kGlobal, kDirs, kServe})
        if (name.compare(r, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Example: "nc" becomes ".nc", while ".nc" and an empty extension stay as they are.
QString withDot(const QString &ext)
{
    if (ext.isEmpty() || ext.startsWith(u'.'))
        return ext;
    return u'.' + ext;
}

// A numeric settings field read as an expression; text that is not valid reads as 0.
double fieldValue(const QString &text) { return evaluate(text); }

// A whole number as an int; beyond the int range it stays at the nearest end, so that the
// field's own limits then apply to it as to any other large value.
int saturatedInt(double v)
{
    // The clamps come before the conversion because converting an out-of-range double to int is
    // undefined behaviour. Example: 1e12 gives 2147483647, which the port check in normalise()
    // then resets to 1.
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

int roundedField(const QString &text) { return saturatedInt(roundHalfEven(fieldValue(text))); }

// Drops the fraction instead of rounding: "2.9" gives 2 and "-0.5" gives 0.
int truncatedField(const QString &text) { return saturatedInt(std::trunc(fieldValue(text))); }

void copyKey(Profile &to, const Profile &from, const ProfileKey &key)
{
    // The generic lambda is instantiated for each member pointer type in the variant, so one field
    // of any kind is copied.
    std::visit([&](auto member) { to.*member = from.*member; }, key.member);
}
} // namespace

SettingsForm SettingsForm::fromProfile(const Profile &p, const QString &languageFile)
{
    SettingsForm f;
    f.values = p;
    f.languageFile = languageFile;
    const auto &rates = baudRates();
    // A rate that is not in the offered list leaves baudText empty. normalise() then cannot parse
    // it and rejects the form until a listed rate is chosen.
    f.baudText = std::find(rates.begin(), rates.end(), p.CommBaudRate) != rates.end()
                     ? QString::number(p.CommBaudRate)
                     : QString();
    f.portText = QString::number(p.CommPort);
    f.punchWaitText = QString::number(p.PunchWait);
    f.renumberStartText = QString::number(p.RenumberStart);
    f.renumberIncrementText = QString::number(p.RenumberIncrement);
    f.autoReceiveSecondsText = QString::number(p.AutoReceiveSeconds);
    return f;
}

ProfileStore::ProfileStore(QString userDir) : m_userDir(std::move(userDir)) {}

bool ProfileStore::iniExists() const { return QFileInfo::exists(iniPath()); }

QStringList ProfileStore::machines() const
{
    QStringList out;
    for (const QString &s : IniFile(iniPath()).sections())
        if (!isReservedSection(s))
            out.append(s);
    return out;
}

QStringList ProfileStore::serveMachines() const
{
    QStringList out;
    // Machines is a comma list with blanks and empty items dropped, so "Mill, ,Lathe" gives Mill
    // and Lathe. A missing key gives an empty list.
    for (const QString &name : IniFile(iniPath()).readString(kServe, QStringLiteral("Machines")).split(u','))
        if (!name.trimmed().isEmpty())
            out.append(name.trimmed());
    return out;
}

bool ProfileStore::hasMachine(const QString &name) const
{
    if (name.isEmpty())
        return false;
    for (const QString &m : machines())
        if (m.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

MachineEdit ProfileStore::checkNewName(const QString &name, const QString &except) const
{
    if (name.isEmpty())
        return MachineEdit::NameEmpty;
    if (isReservedSection(name))
        return MachineEdit::NameNotAllowed;
    // Brackets and control characters are refused because they would break the "[name]" header
    // line the section is written as.
    for (const QChar c : name)
        if (c == u'[' || c == u']' || c.category() == QChar::Other_Control)
            return MachineEdit::NameNotAllowed;
    // `except` lets a rename change only the case of its own name: renaming "mill" to "Mill" skips
    // the existence check.
    if (name.compare(except, Qt::CaseInsensitive) != 0 && hasMachine(name))
        return MachineEdit::NameExists;
    return MachineEdit::Done;
}

namespace {
// Maps an IniFile write result to MachineEdit; the error text is copied only when the caller
// passed a pointer.
MachineEdit written(const IniFile &ini, bool ok, QString *error)
{
    if (ok)
        return MachineEdit::Done;
    if (error)
        *error = ini.errorString();
    return MachineEdit::WriteFailed;
}
} // namespace

MachineEdit ProfileStore::addMachine(const QString &typed, const QString &copyOf, QString *error)
{
    const QString name = machineName(typed);
    if (const MachineEdit why = checkNewName(name); why != MachineEdit::Done)
        return why;
    IniFile ini(iniPath());
    // Without a source, the new section holds only DefaultDir set to the user folder. With a
    // source, copySection copies its key lines as written, or creates an empty section when the
    // source is missing.
    if (copyOf.isEmpty())
        return written(ini, ini.writeString(name, QStringLiteral("DefaultDir"), m_userDir), error);
    return written(ini, ini.copySection(copyOf, name), error);
}

MachineEdit ProfileStore::deleteMachine(const QString &name, QString *error)
{
    // hasMachine() excludes reserved sections, so the global, Dirs and Serve sections cannot be
    // erased through this call.
    if (!hasMachine(name))
        return MachineEdit::NoSuchMachine;
    IniFile ini(iniPath());
    return written(ini, ini.eraseSection(name), error);
}

MachineEdit ProfileStore::renameMachine(const QString &from, const QString &typed, QString *error)
{
    const QString to = machineName(typed);
    if (!hasMachine(from))
        return MachineEdit::NoSuchMachine;
    if (const MachineEdit why = checkNewName(to, from); why != MachineEdit::Done)
        return why;
    IniFile ini(iniPath());
    return written(ini, ini.renameSection(from, to), error);
}

MachineEdit ProfileStore::reorderMachines(const QStringList &order, QString *error)
{
    IniFile ini(iniPath());
    // The global and Dirs sections always go first. Sections not named here, Serve among them,
    // follow in the order they had.
    return written(ini, ini.reorderSections(QStringList{kGlobal, kDirs} + order), error);
}

QList<DirShortcut> ProfileStore::shortcuts(int *keys) const
{
    const IniFile ini(iniPath());
    const QStringList names = ini.keys(kDirs);
    if (keys)
        *keys = int(names.size());
    QList<DirShortcut> out;
    for (const QString &key : names) {
        const QString value = ini.readString(kDirs, key);
        // Split at the first comma, so only the description cannot hold one: "Lathe,/nc/a,b" gives
        // "Lathe" and "/nc/a,b". Values with no comma are skipped, though they still count in
        // *keys.
        const qsizetype comma = value.indexOf(u',');
        if (value.isEmpty() || comma < 0)
            continue;
        out.append({value.left(comma), value.mid(comma + 1)});
    }
    return out;
}

bool ProfileStore::writeShortcuts(const QList<DirShortcut> &list, QString *error)
{
    QList<std::pair<QString, QString>> keys;
    // Keys are renumbered Dir1 to DirN in list order and replace every key the section had, so a
    // removed entry leaves no stale key behind.
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.append(
            {QStringLiteral("Dir") + QString::number(i + 1), list[i].description + u',' + list[i].path});
    IniFile ini(iniPath());
    if (ini.replaceKeys(kDirs, keys))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

QString ProfileStore::globalString(const QString &key, const QString &def) const
{
    return IniFile(iniPath()).readString(kGlobal, key, def);
}

int ProfileStore::globalInteger(const QString &key, int def) const
{
    return IniFile(iniPath()).readInteger(kGlobal, key, def);
}

bool ProfileStore::globalBool(const QString &key, bool def) const
{
    return IniFile(iniPath()).readBool(kGlobal, key, def);
}

bool ProfileStore::writeGlobal(const QString &key, const QString &value, QString *error)
{
    IniFile ini(iniPath());
    if (ini.writeString(kGlobal, key, value))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

bool ProfileStore::writeSelectStart(const QString &section, bool on, QString *error)
{
    IniFile ini(iniPath());
    // This is the only write of SelectStart; store() skips it because its table entry is unstored.
    if (ini.writeBool(section, QStringLiteral("SelectStart"), on))
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

void ProfileStore::applyReadRules(Profile &p, const QString &userDir)
{
    // Keeps the low 8 bits: 257 loads as 1 and 256 as 0.
    p.CommPort &= 0xFF;
    if (p.handshake() == Handshake::RtsCtsWait)
        p.CommHandshake = storedCode(Handshake::RtsCts);
    // Loading falls back to 7 data bits and 2 stop bits, while normalise() falls back to 8 and 1.
    if (p.CommDataBits != 7 && p.CommDataBits != 8)
        p.CommDataBits = 7;
    if (p.CommStopBits != 1 && p.CommStopBits != 2)
        p.CommStopBits = 2;
    // The settings offer CR/LF, LF/CR/CR and LF; anything else (CR alone too) loads as CR/LF.
    if (p.EOB < storedCode(EndOfBlock::CrLf) || p.EOB > storedCode(EndOfBlock::Lf))
        p.EOB = storedCode(EndOfBlock::CrLf);
    if (p.AutoServe)
        p.WaitForSignal = true;
    p.DefaultDir = UserFiles::withSlash(p.DefaultDir);
    p.DefaultSaveDir = UserFiles::withSlash(p.DefaultSaveDir);
    p.DefaultExt = withDot(p.DefaultExt);
    p.FontSize = p.FontSize == 12 ? 12 : 9;
    p.FileFontSize = p.FileFontSize == 12 ? 12 : 9;
    if (p.DefaultExt.isEmpty())
        p.FilterFiles = false;
    p.SendEvent = UserFiles::resolve(p.SendEvent, userDir);
    p.ReceiveEvent = UserFiles::resolve(p.ReceiveEvent, userDir);
    // Buffer sizes are clamped rather than reset: 500 loads as 1024, and 200000 loads as 125000.
    p.InBuffer = qBound(1024, p.InBuffer, 125000);
    p.OutBuffer = qBound(1024, p.OutBuffer, 125000);
    // Counts outside their ranges return to a fixed value rather than being clamped: RenumberStart
    // 0 becomes 5, and AutoReceiveSeconds 45 becomes 0.
    if (p.RenumberStart < 1 || p.RenumberStart > 100)
        p.RenumberStart = 5;
    if (p.RenumberIncrement < 1 || p.RenumberIncrement > 100)
        p.RenumberIncrement = 5;
    if (p.AutoReceiveSeconds < 0 || p.AutoReceiveSeconds > 30)
        p.AutoReceiveSeconds = 0;
}

Profile ProfileStore::load(const QString &section, const Profile &previous, QStringList *warnings) const
{
    const IniFile ini(iniPath());
    const Profile defaults;
    Profile p;
    // Every table key is read by its table name, including the unstored SelectStart and MaxLog. A
    // missing key, or an integer that does not parse, takes the Profile default.
    for (const ProfileKey &key : profileKeys()) {
        const QString name = QLatin1StringView(key.name);
        switch (key.kind) {
        case KeyKind::Integer: {
            auto m = std::get<int Profile::*>(key.member);
            p.*m = ini.readInteger(section, name, defaults.*m);
            break;
        }
        case KeyKind::Boolean: {
            auto m = std::get<bool Profile::*>(key.member);
            p.*m = ini.readBool(section, name, defaults.*m);
            break;
        }
        case KeyKind::String: {
            auto m = std::get<QString Profile::*>(key.member);
            p.*m = ini.readString(section, name, defaults.*m);
            break;
        }
        case KeyKind::Colour: {
            auto m = std::get<int Profile::*>(key.member);
            // A missing colour takes the default silently. A colour that is present but rejected
            // by Colour::parse takes the default with a warning.
            const auto text = ini.value(section, name);
            p.*m = defaults.*m;
            if (text) {
                if (const auto c = Colour::parse(*text))
                    p.*m = *c;
                else if (warnings)
                    warnings->append(QStringLiteral("%1=%2 is not a colour; %3 is used")
                                         .arg(name, *text, Colour::toString(defaults.*m)));
            }
            break;
        }
        }
    }

    // Parity: empty is none; the first character decides; anything else keeps the previous one.
    const QString parity = ini.readString(section, QStringLiteral("CommParity"), QStringLiteral("NONE"));
    // Example: no key reads as "NONE" and gives "N", and "Even" gives "E". "even" or "x" keeps
    // previous's parity because the test is case-sensitive.
    if (parity.isEmpty())
        p.CommParity = QStringLiteral("N");
    else if (parity[0] == u'O' || parity[0] == u'E' || parity[0] == u'N')
        p.CommParity = parity.left(1);
    else
        p.CommParity = previous.CommParity.isEmpty() ? QStringLiteral("N") : previous.CommParity;

    applyReadRules(p, m_userDir);

    // An untranslatable StripChars does not stop a load: the field returns to its default,
    // stripSet is emptied and a warning is added.
    const ControlStringResult strip = translate_control_string(p.StripChars);
    if (strip.bytes) {
        p.stripSet = *strip.bytes;
    } else {
        if (warnings)
            warnings->append(QStringLiteral("StripChars: %1; nothing is stripped").arg(strip.error));
        p.StripChars = defaults.StripChars;
        p.stripSet.clear();
    }
    p.TabrixPath = UserFiles::withSlash(ini.readString(kGlobal, QStringLiteral("TabrixPath")));
    // Cleared on every load, so the USB Converter box is never carried from one load to the next.
    p.usbConverter = false;
    return p;
}

StoreResult ProfileStore::normalise(SettingsForm &form, Profile *out)
{
    // Works on a copy; form.values is replaced only after every check has passed.
    Profile p = form.values;
    bool ok = false;
    // Any integer is accepted here, not only the listed rates. Empty or non-numeric text rejects
    // the form with nothing in it changed.
    const int baud = form.baudText.trimmed().toInt(&ok);
    if (!ok)
        return {false, QStringLiteral("'%1' is not a valid baud rate").arg(form.baudText), 0};
    p.CommBaudRate = baud;

    // Numeric fields are evaluated as expressions, and the value used is written back to the form
    // text: "300" is over 255 and gives port 1, shown as "1".
    p.CommPort = roundedField(form.portText);
    if (p.CommPort < 1 || p.CommPort > 255)
        p.CommPort = 1;
    form.portText = QString::number(p.CommPort);

    if (p.CommParity.isEmpty())
        p.CommParity = QStringLiteral("N");
    p.CommParity = p.CommParity.left(1);
    p.CommDataBits = p.CommDataBits == 7 ? 7 : 8;
    p.CommStopBits = p.CommStopBits == 2 ? 2 : 1;
    if (p.AutoServe)
        p.WaitForSignal = true;

    // Clamped, unlike the port: "150" gives 100 and "-3" gives 0.
    p.PunchWait = qBound(0, roundedField(form.punchWaitText), 100);
    form.punchWaitText = QString::number(p.PunchWait);

    // Folders: blanks around the typed text are dropped before the separator is added, so that
    // "/nc/mill " names the folder "/nc/mill/".
    p.DefaultDir = UserFiles::withSlash(p.DefaultDir.trimmed());
    p.DefaultSaveDir = UserFiles::withSlash(p.DefaultSaveDir.trimmed());
    p.DefaultExt = withDot(p.DefaultExt);
    p.FontSize = p.FontSize == 12 ? 12 : 9;
    p.FileFontSize = p.FileFontSize == 12 ? 12 : 9;
    if (p.DefaultExt.isEmpty())
        p.FilterFiles = false;

    p.RenumberStart = roundedField(form.renumberStartText);
    if (p.RenumberStart < 1 || p.RenumberStart > 100)
        p.RenumberStart = 5;
    form.renumberStartText = QString::number(p.RenumberStart);
    p.RenumberIncrement = roundedField(form.renumberIncrementText);
    if (p.RenumberIncrement < 1 || p.RenumberIncrement > 100)
        p.RenumberIncrement = 5;
    form.renumberIncrementText = QString::number(p.RenumberIncrement);
    p.AutoReceiveSeconds = truncatedField(form.autoReceiveSecondsText);
    if (p.AutoReceiveSeconds < 0 || p.AutoReceiveSeconds > 30)
        p.AutoReceiveSeconds = 0;
    form.autoReceiveSecondsText = QString::number(p.AutoReceiveSeconds);

    // Unlike load(), a strip set that cannot be translated rejects the form. The text fields
    // rewritten above keep their new text, while form.values does not change.
    const ControlStringResult strip = translate_control_string(p.StripChars);
    if (!strip.bytes)
        return {false, QStringLiteral("Strip characters: %1").arg(strip.error), 0};
    p.stripSet = *strip.bytes;

    form.values = p;
    if (out)
        *out = p;
    return {};
}

StoreResult ProfileStore::store(SettingsForm &form, const QString &section, Profile *active) const
{
    IniFile ini(iniPath());
    // The language file is written in its own replacement before the form is checked, so it is
    // saved even when normalise() rejects the form.
    if (!ini.writeString(kGlobal, QStringLiteral("LanguageFile"), form.languageFile))
        return {false, ini.errorString(), 0};

    Profile p;
    StoreResult r = normalise(form, &p);
    if (!r.ok)
        return r;

    // The machine's keys replace the file once, together: a failure (a full disk) leaves the
    // section as it was, and the active profile with it.
    ini.beginBatch();
    int keys = 0;
    for (const ProfileKey &key : profileKeys()) {
        if (!key.stored)
            continue;
        // Written under storeName, so UseSubprograms reaches the file as UseSubPrograms.
        ini.writeString(section, QLatin1StringView(key.storeName), profileValueText(p, key));
        ++keys;
    }
    // On failure the file stays as it was and the active profile is untouched.
    if (!ini.endBatch()) {
        r.ok = false;
        r.error = ini.errorString();
        return r;
    }
    r.keysWritten = keys;
    if (active) {
        // Only stored keys are copied, so the active profile keeps its own SelectStart, MaxLog and
        // TabrixPath. usbConverter comes from the form's values.
        for (const ProfileKey &key : profileKeys())
            if (key.stored)
                copyKey(*active, p, key);
        active->stripSet = p.stripSet;
        active->usbConverter = p.usbConverter;
    }
    return r;
}

} // namespace norvane
