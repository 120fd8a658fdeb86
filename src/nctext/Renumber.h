// Renumber: rewrites the block numbers (N words) of a program in place. Every eligible line gets
// "N" and a running number at its front, with the start number, step, spacing and comment
// treatment of a machine profile. The File > Renumber command of the main window, the
// automation interface and `norvanectl renumber` all call it on an NcDocument.
//
// Lines that are left alone: empty or blank lines; with ExistingOnly, lines that do not start
// with "N"; lines starting with "%", "$", ":", "O", "IF" or "NB" (program markers, program
// numbers, macro statements, "NB" words); with IncludeComments off, lines that carry a comment
// (a line that starts with a block number loses it instead, its comment moving to the end).
// The N of "NE" and "END" is never taken for the block number. A step of 0 removes the block
// numbers. Between lines, a pending Escape press raises the cancel flag; once it is raised the
// remaining lines are left as they are.
//
// Decisions recorded here:
// - A StartCommentChar that starts with "N" would make every block number the start of a
//   comment (block numbers swallowed into comments, or doubled). With such a setting, renumbering
//   treats the program as having no comments at all, as with an empty StartCommentChar.
// - An empty EndCommentChar with a StartCommentChar set counts as ")", as the settings dialog
//   sets it.
#pragma once

#include <QString>

#include <functional>

namespace norvane {

class NcDocument;
struct Profile;

struct RenumberSettings
{
    QString startText = QStringLiteral("5");     // read as an expression, rounded halves to even
    QString incrementText = QStringLiteral("5"); // the step, likewise
    bool existingOnly = false;
    bool addSpaces = false;
    bool includeComments = false;
    QString startCommentChar = QStringLiteral("(");
    QString endCommentChar = QStringLiteral(")");

    static RenumberSettings fromProfile(const Profile &profile);
};

// Start number: 0 to 1000. Step: at most 100, a negative step becomes 5, 0 removes numbers.
qint64 renumberStart(const QString &startText);
qint64 renumberIncrement(const QString &incrementText);

struct RenumberResult
{
    int renumbered = 0;     // lines rewritten with (or without, step 0) a block number
    int numbersRemoved = 0; // lines with a comment that only lost their block number
    bool cancelled = false; // the cancel flag was raised during the pass
};

// One renumbering pass over `document`. `cancel` is the cancel flag: cleared at the start,
// tested before every line. `escapePressed` is asked between lines (may be empty). Afterwards
// the caret and active line are on the first line; the modified mark is set when a line was
// renumbered or lost its block number (a changed line always sets it).
RenumberResult renumber(NcDocument &document, const RenumberSettings &settings, bool &cancel,
                        const std::function<bool()> &escapePressed = {});

} // namespace norvane
