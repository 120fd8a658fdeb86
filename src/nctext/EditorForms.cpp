/*
 * Links an NcDocument's selection and caret to the line forms of NcWords.h and Transforms.h.
 * selectedRange() brings the selection into order and inside the document. applyToSelection()
 * rewrites those lines one by one through a line form and reselects them. The queries pass the
 * caret line's text to the _S forms. The two applyToSelection overloads differ only in whether a
 * line form can fail and stop the walk.
 */
#include "EditorForms.h"

#include "NcWords.h"
#include "station/NcDocument.h"

#include <utility>

namespace norvane {

namespace {

struct Range
{
    // The default of 0 to -1 is empty, so a loop from first to last runs no times.
    int first = 0, last = -1; // empty when last < first
};

Range selectedRange(const NcDocument &document)
{
    int first = document.selectionStartLine();
    int last = document.selectionEndLine();
    if (first > last)
        std::swap(first, last);
    first = qMax(first, 0);
    last = qMin(last, document.lineCount() - 1);
    return {first, last};
}

void reselect(NcDocument &document, Range r)
{
    if (r.first < r.last)
        document.selectLines(r.first, r.last);
}

QString caretLine(const NcDocument &document)
{
    const int caret = document.caretLine();
    // A caret outside the document gives empty text, so a query never indexes past the lines.
    if (caret < 0 || caret >= document.lineCount())
        return {};
    return document.line(caret);
}

} // namespace

void applyToSelection(NcDocument &document, const std::function<QString(const QString &)> &lineForm)
{
    const Range r = selectedRange(document);
    for (int i = r.first; i <= r.last; ++i)
        document.setLine(i, lineForm(document.line(i)));
    reselect(document, r);
}

LineResult applyToSelection(NcDocument &document, const std::function<LineResult(const QString &)> &lineForm)
{
    const Range r = selectedRange(document);
    for (int i = r.first; i <= r.last; ++i) {
        const LineResult result = lineForm(document.line(i));
        if (!result.ok)
            return {{}, false, QStringLiteral("line %1: %2").arg(i + 1).arg(result.error)};
        document.setLine(i, result.line);
    }
    reselect(document, r);
    return {};
}

double GetValue(const NcDocument &document, const QString &Address)
{
    return GetValue_S(Address, caretLine(document));
}

bool HasAddress(const NcDocument &document, const QString &Address)
{
    return HasAddress_S(Address, caretLine(document));
}

QString GetComment(const NcDocument &document) { return GetComment_S(caretLine(document)); }

void StripComment(NcDocument &document) { applyToSelection(document, StripComment_S); }

void StripSpaces(NcDocument &document) { applyToSelection(document, StripSpaces_S); }

void AddSpaces(NcDocument &document) { applyToSelection(document, AddSpaces_S); }

void Front(NcDocument &document, const QString &f)
{
    applyToSelection(document, [&](const QString &line) { return Front_S(f, line); });
}

void Rear(NcDocument &document, const QString &r)
{
    applyToSelection(document, [&](const QString &line) { return Rear_S(r, line); });
}

void Remove(NcDocument &document, const QString &Address)
{
    applyToSelection(document, [&](const QString &line) { return Remove_S(Address, line); });
}

QString ReplaceValue(NcDocument &document, const QString &Address, double Value)
{
    applyToSelection(document, [&](const QString &line) { return ReplaceValue_S(Address, Value, line); });
    return QString();
}

void ChangeV(NcDocument &document, const QString &Address, double OldValue, double NewValue, int NumFormat)
{
    // The lambdas capture by reference, which holds because they run only inside applyToSelection,
    // while the arguments still exist.
    applyToSelection(document, [&](const QString &line) {
        return ChangeV_S(Address, OldValue, NewValue, NumFormat, line);
    });
}

LineResult Offset(NcDocument &document, const QString &Address, double Value)
{
    return applyToSelection(document, [&](const QString &line) { return Offset_S(Address, Value, line); });
}

LineResult Scale(NcDocument &document, const QString &Address, double Value)
{
    return applyToSelection(document, [&](const QString &line) { return Scale_S(Address, Value, line); });
}

LineResult Rotate(NcDocument &document, double Angle)
{
    return applyToSelection(document, [&](const QString &line) { return Rotate_S(Angle, line); });
}

} // namespace norvane
