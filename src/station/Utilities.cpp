/*
 * Turns the utilities settings file into ten menu items, and turns a chosen item or the Setup
 * Sheet button into a Launch that describes what to start. get_field splits each value,
 * loadUtilities fills the items from it, and the two launch functions check their inputs and the
 * files on disk before they describe a program, a script or a message. Nothing is started here;
 * the caller acts on the returned Launch.
 */
#include "Utilities.h"

#include "config/IniFile.h"

#include <QFileInfo>

namespace norvane {

QString get_field(const QString &value, int n)
{
    // Values outside 1..100 give an empty field before any splitting is done.
    if (n < 1 || n > 100)
        return {};
    // At most 99 commas separate, so the 100th field runs to the end of the value.
    QStringList fields;
    qsizetype start = 0;
    // Splits at no more than 99 commas; e.g. "Edit,notepad,0" gives the fields "Edit", "notepad"
    // and "0".
    for (int commas = 0; commas < 99; ++commas) {
        const qsizetype comma = value.indexOf(u',', start);
        if (comma < 0)
            break;
        fields.append(value.mid(start, comma - start));
        start = comma + 1;
    }
    fields.append(value.mid(start));
    if (n == 1)
        return fields.first();
    // A value without a comma has only field 1; e.g. "abc" with n = 2 gives an empty field.
    if (fields.size() == 1 || n > fields.size())
        return {};
    const QString &field = fields[n - 1];
    return field == QLatin1StringView("'") ? QStringLiteral(",") : field;
}

UtilityItems loadUtilities(const QString &userDir, QStringList *warnings)
{
    UtilityItems items;
    const IniFile ini(userDir + QStringLiteral("DNCUtilities.ini"));
    const QString section = QStringLiteral("Utilities");
    // Index i holds key Utility(i+1); an empty value leaves that slot hidden with its defaults.
    for (int i = 0; i < 10; ++i) {
        const QString key = QStringLiteral("Utility") + QString::number(i + 1);
        const QString value = ini.readString(section, key);
        if (value.isEmpty())
            continue;
        UtilityItem &item = items[size_t(i)];
        // An empty kind keeps kind 0, and the item is still shown.
        const QString kind = get_field(value, 3).trimmed();
        if (!kind.isEmpty()) {
            bool ok = false;
            item.kind = kind.toInt(&ok);
            if (!ok) {
                if (warnings)
                    warnings->append(QStringLiteral("DNCUtilities.ini: %1: the kind \"%2\" is not a number")
                                         .arg(key, kind));
                // Skipping here leaves the item hidden with no caption or command, because those
                // are set only below.
                continue;
            }
        }
        item.visible = true;
        item.caption = get_field(value, 1);
        item.command = get_field(value, 2);
    }
    return items;
}

namespace {

Launch message(TextKey title, const QString &body = {})
{
    Launch l;
    l.kind = Launch::Kind::Message;
    l.messageTitle = title;
    l.messageBody = body;
    return l;
}

} // namespace

Launch utilityLaunch(const UtilityItem &item, const QString &currentFile, const QStringList &selected,
                     const QString &programDir)
{
    QString argument = currentFile;
    // Only kind 2 looks at the selection, and only when exactly one non-empty entry is selected.
    if (item.kind == 2 && selected.size() == 1 && !selected.first().isEmpty())
        argument = selected.first();
    if ((item.kind == 1 || item.kind == 2) && argument.isEmpty())
        return message(T_NO_FILE_SELECTED);
    const bool hasFolder = item.command.contains(u'/');
    const QString path = hasFolder ? item.command : programDir + item.command;
    if (!QFileInfo(path).isFile())
        return message(T_CANT_FIND, path);
    Launch l;
    l.program = path;
    // The ".pcu" test is case-sensitive, and the script path is returned as found, not made
    // absolute.
    if (path.endsWith(QLatin1StringView(".pcu"))) {
        l.kind = Launch::Kind::Script; // the argument is not passed
        return l;
    }
    l.kind = Launch::Kind::Program;
    // The program starts in its folder: a path relative to Norvane's folder must not be taken
    // relative to that one.
    l.program = QFileInfo(path).absoluteFilePath();
    const QString name = QFileInfo(path).fileName().toUpper();
    // For this program the file is passed as "/F" plus the path, e.g. "/Fa.nc"; with no file, the
    // lone "/F" is still passed.
    if (name == QLatin1StringView("TABRIX") || name == QLatin1StringView("TABRIX.EXE"))
        argument.prepend(QStringLiteral("/F"));
    if (!argument.isEmpty())
        l.arguments = {argument};
    l.parameterText = u'"' + argument + u'"';
    l.folder = hasFolder ? QFileInfo(path).absolutePath() + u'/' : QString();
    return l;
}

Launch setupSheetLaunch(const QStringList &selected, const QString &tabrixPath, const QString &userDir,
                        bool print, const QString &machine)
{
    if (selected.isEmpty())
        return message(T_NO_FILE_SELECTED);
    const QString &file = selected.first();
    // An empty first entry gives a Launch of kind Nothing, with no message.
    if (file.isEmpty())
        return {};
    QString folder = tabrixPath;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    QString program = folder + QStringLiteral("tabrix");
    // "tabrix.exe" is used only when "tabrix" is not a file; when neither is a file, the message
    // names the "tabrix" path.
    if (!QFileInfo(program).isFile() && QFileInfo(folder + QStringLiteral("tabrix.exe")).isFile())
        program = folder + QStringLiteral("tabrix.exe");
    if (!QFileInfo(program).isFile())
        return message(T_FILE_NOT_FOUND, program);
    Launch l;
    l.kind = Launch::Kind::Program;
    l.program = program;
    // With no tabrix folder, the program path is relative and the user folder becomes the working
    // folder.
    l.folder = folder.isEmpty() ? userDir : folder;
    // Word order is /P (only when printing), then /F with the file, then /N with the machine; e.g.
    // printing "a.nc" for "M1" gives /P, /Fa.nc and /NM1.
    if (print)
        l.arguments.append(QStringLiteral("/P"));
    l.arguments.append(QStringLiteral("/F") + file);
    l.arguments.append(QStringLiteral("/N") + machine);
    // The setup-sheet program's documented command line; the second quote is never closed.
    l.parameterText = (print ? QStringLiteral("/P ") : QString()) + QStringLiteral("\"/F") + file +
                      QStringLiteral("\" \"/N") + machine;
    return l;
}

} // namespace norvane
