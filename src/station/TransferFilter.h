// TransferFilter: the per-line steps of a station's transfers, one on the way out and one on
// the way in. The script host implements it (its output script rewrites each line a send
// hands to the line writer, its input script each received line before it is stored); a
// station without one passes lines unchanged. The station holds it, it does not own it.
//
// Output step: applied to every line a send takes from its line source, unless the source
// bypasses it (a script's own file send). An empty result of a line is skipped when blank lines
// are stripped.
// Input step: applied to every received line before it is stored, and once more at the end of
// a reception into the editor on an empty line whose result is not stored (so that the step
// can append closing lines).
#pragma once

#include <QByteArray>
#include <QString>

namespace norvane {

class TransferFilter
{
public:
    virtual ~TransferFilter() = default;

    // The output step is configured (a script is loaded for it).
    virtual bool filtersOutput() const = 0;
    virtual QByteArray filterOutput(const QByteArray &line) = 0;
    // The input step is configured.
    virtual bool filtersInput() const = 0;
    virtual QString filterInput(const QString &line) = 0;
};

} // namespace norvane
