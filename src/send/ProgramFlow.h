// ProgramFlow: the loop and subprogram rules a send applies to each editor line before it goes
// out, so that a machine which cannot run them itself receives a flat program.
//  - A line starting "(LOOP " (block number, repeat count) makes the range from that block to the
//    loop line go out again; with a count n >= 1 the range goes out n + 1 times, a negative count
//    behaves like 1, a count of 0 repeats until the send is cancelled. Loops do not nest.
//  - With UseSubprograms: a line containing M30 is sent and ends the send; M98 P<n> continues
//    after the label line O<n> (or :<n>) and pushes the return point on a five-entry stack; M99
//    returns. Neither the call, the label nor the return is sent.
// Decisions of our own:
//  - A sixth nested M98 (the stack holds five returns) shows "Subprogram <n> nested more than
//    5 deep" / "in <line>" and cancels the send like a subprogram that is not found: going on
//    would lose the way back and send the wrong blocks.
//  - "Can't Return From Subprogram" names the subprogram called last in this send, or 0 when no
//    M98 was met yet.
//  - Both the loop state and the return stack start afresh with every send, whatever the output
//    method, so a cancelled endless loop or an unfinished call cannot steer the next program.
// Line numbers are 1-based, as the send engine counts them.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace norvane {

class Station;

class ProgramFlow
{
public:
    enum class Action {
        Send,        // send the current line as it is
        SendThenEnd, // send it, then end the send (M30)
        Jump,        // the current line was changed: take the new one without sending
        End,         // end step and finish (a message was shown)
        Cancel,      // cancel, end step and finish (a message was shown)
    };

    explicit ProgramFlow(Station &station) : m_station(station) {}

    void reset();
    // Applies the rules to `text` at line `current` (1-based) of a program of `count` lines;
    // `subprograms` enables M30/M98/M99. May change `current`.
    Action apply(const QString &text, int &current, int count, bool subprograms);

    // The 1-based line of block `number` among lines 1..count-1, stopping after a line with
    // M99 or M30; nullopt when not found.
    std::optional<int> findBlock(int number, int count) const;

    int depth() const { return m_depth; }

private:
    Action loopLine(const QString &text, int &current, int count);
    Action callSubprogram(const QString &text, int &current, int count);
    Action returnFromSubprogram(const QString &text, int &current);
    QString lineText(int oneBased) const;
    void message(const QString &first, const QString &line);

    Station &m_station;
    int m_pass = -1;
    int m_repeat = 0;
    int m_stack[5] = {};
    int m_depth = 0;
    int m_lastCalled = 0;
};

} // namespace norvane
