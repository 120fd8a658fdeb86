// DocumentLineSource: the program in the station's editor as a send takes it. It starts at the
// first line, or at the caret's line with Select Start; highlights each line it takes as the
// editor's active line; skips empty lines when StripBlankLines is on; and applies the loop rule
// and, with UseSubprograms on a by-character send, the subprogram rules (ProgramFlow), which may
// repeat a range, jump, end the send after a line or cancel it. The last-line flag goes with the
// program's last line.
#pragma once

#include "LineSource.h"
#include "ProgramFlow.h"

namespace norvane {

class Station;

class DocumentLineSource : public LineSource
{
public:
    explicit DocumentLineSource(Station &station);

    bool begin() override;
    Line next() override;
    bool atEnd() const override { return m_current > m_count; }

private:
    Station &m_station;
    ProgramFlow m_flow;
    bool m_subprograms = false;
    int m_current = 1; // 1-based
    int m_count = 0;
};

} // namespace norvane
