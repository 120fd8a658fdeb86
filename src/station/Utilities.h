// Utilities: the user-defined items of the File menu (DNCUtilities.ini, section [Utilities],
// keys Utility1..Utility10, each "caption,command,kind") and the setup-sheet launcher. This
// module decides what is started, with which arguments and in which folder; the window starts
// it (or runs a ".pcu" command as a script) and shows the messages.
//
// Kinds: 0 runs the command with the editor's current file when there is one; 1 requires that
// file; 2 takes the one file selected in the file list, else the current file, and requires
// one of them. A command without a folder is looked up in the program's own folder.
// Arguments are passed as separate words (no shell, no quoting): a path with spaces arrives as
// one argument.
#pragma once

#include "i18n/TextTable.h"

#include <QString>
#include <QStringList>

#include <array>

namespace norvane {

// Field n (1-based) of a comma-separated settings value: field 1 is the text before the first
// comma (or the whole value); field n >= 2 the text after the (n-1)-th comma up to the next, empty
// when there is none, when the value has no comma or when n > 100 (commas after the 99th do not
// separate). A field n >= 2 that is a single apostrophe stands for ",".
QString get_field(const QString &value, int n);

struct UtilityItem
{
    bool visible = false;
    QString caption;
    QString command;
    int kind = 0;
};

using UtilityItems = std::array<UtilityItem, 10>;

// The items of DNCUtilities.ini in the user files folder; `warnings` gets a line for each item
// left hidden because its kind is not a number.
UtilityItems loadUtilities(const QString &userDir, QStringList *warnings = nullptr);

// What a command comes to.
struct Launch
{
    enum class Kind { Program, Script, Message, Nothing };
    Kind kind = Kind::Nothing;
    QString program; // the program or script file
    QStringList arguments;
    QString folder;                            // working folder; empty: the program's own
    TextKey messageTitle = T_NO_FILE_SELECTED; // Message: the message box's title and body
    QString messageBody;
    QString parameterText; // the arguments as one text, as the setup-sheet program documents them
};

// The utility command for item `item`: `currentFile` is the editor's file, `selected` the file
// list's selection, `programDir` the program's own folder (ends in "/").
Launch utilityLaunch(const UtilityItem &item, const QString &currentFile, const QStringList &selected,
                     const QString &programDir);

// The Setup Sheet button: the setup-sheet program "tabrix" (or "tabrix.exe") in `tabrixPath`
// for the first selected file, printing (`print`) or previewing a sheet for `machine`.
Launch setupSheetLaunch(const QStringList &selected, const QString &tabrixPath, const QString &userDir,
                        bool print, const QString &machine);

} // namespace norvane
