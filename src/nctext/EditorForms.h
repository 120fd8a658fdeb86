// EditorForms: the editor forms of the NC word operations and coordinate transforms. Each one
// applies its line form (NcWords.h, Transforms.h) to every selected line of a document, from the
// first to the last selected line, writes each result back, and selects the processed lines
// again when the selection spans more than one line. The queries GetValue, HasAddress and
// GetComment read the caret line instead. The script library calls these directly.
//
// Decisions recorded here:
// - A selection reported with its first line after its last is taken the other way round, and
//   lines outside the document are skipped; a document without lines is left alone.
// - When a transform fails on a line (Offset, Scale, Rotate), the lines before it stay rewritten,
//   the failing line and the ones after it are left as they are, the selection is not changed,
//   and the error names the line (1-based) so the script can stop with it.
#pragma once

#include "Transforms.h"

#include <QString>

#include <functional>

namespace norvane {

class NcDocument;

// The line form applied to each selected line; reselects when more than one line was selected.
void applyToSelection(NcDocument &document, const std::function<QString(const QString &)> &lineForm);
// The same for a line form that can fail; stops at the first failure.
LineResult applyToSelection(NcDocument &document, const std::function<LineResult(const QString &)> &lineForm);

// Queries on the caret line (kNoValue, false or empty text when the document has no lines).
double GetValue(const NcDocument &document, const QString &Address);
bool HasAddress(const NcDocument &document, const QString &Address);
QString GetComment(const NcDocument &document);

void StripComment(NcDocument &document);
void StripSpaces(NcDocument &document);
void AddSpaces(NcDocument &document);
void Front(NcDocument &document, const QString &f);
void Rear(NcDocument &document, const QString &r);
void Remove(NcDocument &document, const QString &Address);
// Returns an empty text, as the script function does.
QString ReplaceValue(NcDocument &document, const QString &Address, double Value);
void ChangeV(NcDocument &document, const QString &Address, double OldValue, double NewValue, int NumFormat);

LineResult Offset(NcDocument &document, const QString &Address, double Value);
LineResult Scale(NcDocument &document, const QString &Address, double Value);
LineResult Rotate(NcDocument &document, double Angle);

} // namespace norvane
