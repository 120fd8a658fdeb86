// LineSource: where the lines of one send come from. The send engine takes one line after the
// other from its source, hands each to the output step and the line writer, and ends when the
// source has no more. Sources:
//  - DocumentLineSource: the editor's program from the start line, through the blank-line,
//    loop and subprogram rules, with the editor's active line following the send;
//  - FileLineSource: a text file streamed from disk line by line (Direct File);
//  - SingleLineSource: one line (the automation interface's and the scripts' single-line
//    sends);
//  - DripFeedLineSource: the sibling program's walk through its program (the drip feed).
// A source is made for one send and begun when the transfer starts (after the machine's start
// signal), so that it sees the editor as it is then.
#pragma once

#include <QByteArray>
#include <QString>

namespace norvane {

class LineSource
{
public:
    struct Line
    {
        enum class Kind {
            Send,   // `text` goes out
            End,    // no more lines: the end step and the finish follow
            Cancel, // the source stopped the send (it has told why): the send ends as cancelled
        };
        Kind kind = Kind::End;
        QByteArray text;       // wire text, one byte per character
        bool last = false;     // the last line of the program (the last-line flag)
        bool endAfter = false; // the send ends after this line (a program end with subprograms)

        static Line send(QByteArray text, bool last, bool endAfter = false)
        {
            return {Kind::Send, std::move(text), last, endAfter};
        }
        static Line cancel()
        {
            Line line;
            line.kind = Kind::Cancel;
            return line;
        }
    };

    virtual ~LineSource() = default;

    // The transfer starts; false when there is nothing to send (the send finishes at once,
    // without the before and after strings).
    virtual bool begin() = 0;
    // The next line to send, or why there is none.
    virtual Line next() = 0;
    // No line can follow the one taken last.
    virtual bool atEnd() const = 0;
    // Characters taken so far, for the progress text of a long streamed send; -1 for a source
    // whose progress shows otherwise (the editor's active line).
    virtual qint64 charsTaken() const { return -1; }
    // Lines of this source skip the output step (a script's own file send).
    virtual bool bypassesOutputFilter() const { return false; }
    // Why the source stopped the send with a Cancel line when that was a failure to report (a
    // sibling call that failed); empty for a cancel.
    virtual QString failure() const { return {}; }
};

// One line, sent as the last line of its program.
class SingleLineSource : public LineSource
{
public:
    explicit SingleLineSource(QByteArray line, bool bypassOutputFilter = false)
        : m_line(std::move(line)), m_bypass(bypassOutputFilter)
    {
    }
    bool begin() override
    {
        m_taken = false;
        return true;
    }
    Line next() override
    {
        if (m_taken)
            return {};
        m_taken = true;
        return Line::send(m_line, true);
    }
    bool atEnd() const override { return m_taken; }
    bool bypassesOutputFilter() const override { return m_bypass; }

private:
    QByteArray m_line;
    bool m_bypass;
    bool m_taken = false;
};

} // namespace norvane
