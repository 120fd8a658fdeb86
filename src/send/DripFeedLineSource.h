// DripFeedLineSource: the lines of a drip feed, as the sibling program walks through its
// program in execution order (SiblingWalk). Each next() asks whether the walk is at its end and
// takes the current line; the line taken before is shown on the status line and the walk
// advanced first. Subprogram calls and returns are the sibling's business: lines holding them
// are dropped (CALL or RTS for control kind 2, M98 or M99 for any other), and so are empty lines.
// A sibling call that fails ends the feed: next() gives a Cancel line and failure() tells why.
// The next round's calls are asked for as soon as a line is taken, so the round trips to the
// sibling overlap the writing of the line instead of leaving the line idle between lines (the
// order of the calls stays the same; after a cancel the sibling stands one line further on).
#pragma once

#include "LineSource.h"

#include <QString>

#include <memory>

namespace norvane {

class Station;

// The sibling's side of a drip feed, one call each (the sibling's own error text on failure).
class SiblingWalk
{
public:
    virtual ~SiblingWalk() = default;
    virtual bool position(int line) = 0;
    virtual bool currentLine(QString *line) = 0;
    virtual bool begin(const QString &label) = 0;
    virtual bool controlKind(int *kind) = 0;
    virtual bool advance() = 0;
    virtual bool atEnd(bool *end) = 0;
    virtual QString lastError() const = 0;
    // The next round's calls (advance, at end, current line) may go out now, in that order, so
    // that their answers are there when the round is taken; a walk may do nothing here.
    virtual void prefetchNext() {}
};

class DripFeedLineSource : public LineSource
{
public:
    DripFeedLineSource(Station &station, std::unique_ptr<SiblingWalk> walk);

    // The command's start of the walk (begin with an empty text); false when the call failed.
    bool beginWalk();
    // The feed loop starts: the control kind, then position 0.
    bool begin() override;
    Line next() override;
    bool atEnd() const override { return m_atEnd; }
    // Why the feed stopped when next() gave a Cancel line (or beginWalk/begin failed); empty
    // when it was stopped by a cancel.
    QString failure() const override { return m_error; }
    // Whether a line of the program is dropped for the control kind.
    static bool dropped(const QString &line, int controlKind);

private:
    bool failed();

    Station &m_station;
    std::unique_ptr<SiblingWalk> m_walk;
    QString m_error;
    QString m_taken; // the line sent last, shown once it has gone
    int m_controlKind = 0;
    bool m_hasTaken = false;
    bool m_atEnd = false;
};

} // namespace norvane
