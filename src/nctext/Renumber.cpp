#include "Renumber.h"

#include "Evaluator.h"
#include "NcWords.h"
#include "config/Profile.h"
#include "station/NcDocument.h"

#include <cmath>

namespace norvane {

namespace {

qint64 roundedSetting(const QString &text, double low, double high)
{
    const double v = roundHalfEven(evaluate(text));
    if (std::isnan(v))
        return 0;
    return qint64(qBound(low, v, high));
}

// Blanks and control characters (codes up to 32) removed at the front, or at both ends.
QString trimLeftControl(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= 32)
        ++i;
    return text.mid(i);
}

QString trimControl(const QString &text)
{
    QString out = trimLeftControl(text);
    qsizetype e = out.size();
    while (e > 0 && out[e - 1].unicode() <= 32)
        --e;
    out.truncate(e);
    return out;
}

// The comment as the renumbering sees it: from the first start delimiter to the first end
// delimiter, both included (to the end of the line when there is no end delimiter); none when
// the start delimiter is missing or does not come before the end delimiter.
struct Comment
{
    qsizetype start = -1, length = 0;
};

Comment findComment(const QString &line, const QString &open, const QString &close)
{
    const qsizetype s = line.indexOf(open);
    if (s < 0)
        return {};
    const qsizetype e = line.indexOf(close);
    if (e < 0)
        return {s, line.size() - s};
    if (s >= e)
        return {};
    return {s, e + close.size() - s};
}

// Inserts "N" at the front (after a leading "/") when the line's first N belongs to `word`.
void protectWord(QString &line, QLatin1StringView word)
{
    const qsizetype w = line.indexOf(word);
    if (w < 0)
        return;
    const qsizetype wordN = w + word.indexOf(u'N');
    if (line.indexOf(u'N') != wordN)
        return;
    line.insert(line.startsWith(u'/') ? 1 : 0, u'N');
}

enum class Outcome { LeftNoCheck, Left, NumberRemoved, Renumbered };

} // namespace

RenumberSettings RenumberSettings::fromProfile(const Profile &profile)
{
    RenumberSettings s;
    s.startText = QString::number(profile.RenumberStart);
    s.incrementText = QString::number(profile.RenumberIncrement);
    s.existingOnly = profile.ExistingOnly;
    s.addSpaces = profile.AddSpaces;
    s.includeComments = profile.IncludeComments;
    s.startCommentChar = profile.StartCommentChar;
    s.endCommentChar = profile.EndCommentChar;
    return s;
}

qint64 renumberStart(const QString &startText) { return roundedSetting(startText, 0, 1000); }

qint64 renumberIncrement(const QString &incrementText)
{
    const qint64 step = roundedSetting(incrementText, -1, 100);
    return step < 0 ? 5 : step;
}

RenumberResult renumber(NcDocument &document, const RenumberSettings &settings, bool &cancel,
                        const std::function<bool()> &escapePressed)
{
    cancel = false;
    qint64 number = renumberStart(settings.startText);
    const qint64 step = renumberIncrement(settings.incrementText);

    QString open = settings.startCommentChar;
    if (open.startsWith(u'N'))
        open.clear();
    const bool comments = !open.isEmpty();
    const QString close = settings.endCommentChar.isEmpty() ? QStringLiteral(")") : settings.endCommentChar;

    // One line; returns what happened to it. `number` advances only for renumbered lines.
    auto renumberLine = [&](int index) -> Outcome {
        const QString original = document.line(index);
        if (original.isEmpty())
            return Outcome::LeftNoCheck;
        QString line = trimLeftControl(original);
        if (line.isEmpty())
            return Outcome::LeftNoCheck;
        if (settings.existingOnly && !line.startsWith(u'N'))
            return Outcome::Left;
        if (line.startsWith(u'%') || line.startsWith(u'$') || line.startsWith(u':'))
            return Outcome::LeftNoCheck;
        if (line.startsWith(u'O') || line.startsWith(QLatin1StringView("IF")) ||
            line.startsWith(QLatin1StringView("NB")))
            return Outcome::Left;

        QString comment;
        if (comments) {
            const Comment c = findComment(line, open, close);
            if (c.start >= 0) {
                comment = line.mid(c.start, c.length);
                line.remove(c.start, c.length);
            }
            if (!settings.includeComments) {
                if (line.isEmpty())
                    return Outcome::Left;
                if (!comment.isEmpty()) {
                    if (!settings.existingOnly && line.startsWith(u'N')) {
                        // The line keeps its words and comment but loses its block number.
                        const QString rest = trimControl(line.mid(1 + numberRunLength(line, 1)));
                        if (rest + comment != original) {
                            document.setLine(index, rest + comment);
                            return Outcome::NumberRemoved;
                        }
                    }
                    return Outcome::Left;
                }
            }
        }

        if (line.startsWith(u'/') && !line.contains(u'N'))
            line.insert(1, u'N');
        protectWord(line, QLatin1StringView("NE"));
        protectWord(line, QLatin1StringView("END"));

        QString front, rest;
        const qsizetype n = line.indexOf(u'N');
        if (n >= 0) {
            front = line.left(n);
            rest = line.mid(n + 1 + numberRunLength(line, n + 1));
        } else {
            rest = line.mid(numberRunLength(line, 0));
        }
        qsizetype blanks = 0;
        while (blanks < rest.size() && rest[blanks] == u' ')
            ++blanks;
        rest.remove(0, blanks);

        if (step == 0)
            line = front + rest;
        else
            line = front + u'N' + QString::number(number) + rest;

        if (settings.addSpaces) {
            if (!comments || !line.contains(open))
                line = spaceAddresses(line);
            if (!comment.isEmpty())
                line += u' ';
        } else {
            line.remove(u' ');
        }
        if (comments)
            line += comment;

        document.setLine(index, line);
        number += step;
        return Outcome::Renumbered;
    };

    RenumberResult result;
    const int count = document.lineCount();
    for (int i = 0; i < count; ++i) {
        if (cancel)
            continue;
        const Outcome outcome = renumberLine(i);
        if (outcome == Outcome::Renumbered)
            ++result.renumbered;
        else if (outcome == Outcome::NumberRemoved)
            ++result.numbersRemoved;
        if (outcome != Outcome::LeftNoCheck && escapePressed && escapePressed())
            cancel = true;
    }
    result.cancelled = cancel;

    if (document.lineCount() > 0) {
        document.setCaretLine(0);
        document.setActiveLine(0);
    }
    // A line that only lost its block number is a change like any other: without the mark the
    // editor would close without offering to save it.
    if (result.renumbered > 0 || result.numbersRemoved > 0)
        document.setModified(true);
    return result;
}

} // namespace norvane
