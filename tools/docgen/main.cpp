// docgen: builds documents from the sources that already hold their text, so that they never
// disagree with them.
//   docgen man README.md PAGE OUT   a manual page (norvane, norvanectl or cncsim) from the README
//                                   sections that describe the program
//   docgen lang OUT                 the language-file template: every text key with its English
//                                   text, for a translator to fill in
#include "i18n/TextTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

// One manual page. `name` is matched against the PAGE argument, `summary` fills the NAME line and
// `synopsis` the SYNOPSIS line. The sections are emitted in the order listed.
struct Page
{
    const char *name;
    const char *summary;
    const char *synopsis;
    QStringList sections; // README headings whose text makes the page
};

// Also read to build SEE ALSO, which names every entry except the page being made.
const Page kPages[] = {
    {"norvane",
     "DNC communications for CNC machine tools",
     "norvane [/M] [9] [MACHINE] [FILE] [/REGSERVER | /UNREGSERVER | /AUTOMATION]",
     {"The main window", "Where settings live", "Settings, machines and directory shortcuts", "Auto serve",
      "Printing, utilities, setup sheets and the manual"}},
    {"norvanectl",
     "the headless Norvane: send, receive and serve NC programs without a window",
     "norvanectl COMMAND [ARGS]",
     {"norvanectl", "Where settings live", "Auto serve"}},
    {"cncsim",
     "a virtual CNC machine control on a pseudo-terminal",
     "cncsim [OPTIONS]",
     {"cncsim, the virtual machine control"}},
};

// Inline Markdown to roff: `code` and **bold** in bold, *emphasis* in italics; roff's own
// characters escaped.
QString inlineRoff(QString text)
{
    // Backslashes are escaped first so that the escapes added below are not doubled. A plain '-'
    // becomes \- so that roff prints a minus rather than a hyphen.
    text.replace(u'\\', QStringLiteral("\\e"));
    text.replace(u'-', QStringLiteral("\\-"));
    static const QRegularExpression code(QStringLiteral("`([^`]*)`"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    // An opening star must follow neither a star nor a word character and must precede a
    // non-space, so "2*3*4" is left alone.
    static const QRegularExpression em(QStringLiteral("(^|[^*\\w])\\*([^*\\s][^*]*)\\*"));
    // In a replacement text a backslash before anything but a digit stands for itself.
    text.replace(code, QStringLiteral("\\fB\\1\\fR"));
    // Bold runs before emphasis so that "**x**" is not read as two single stars.
    text.replace(bold, QStringLiteral("\\fB\\1\\fR"));
    // \1 puts back the character matched before the star: "a *b* c" becomes "a \fIb\fR c".
    text.replace(em, QStringLiteral("\\1\\fI\\2\\fR"));
    static const QRegularExpression link(QStringLiteral("!?\\[([^\\]]*)\\]\\([^)]*\\)"));
    // Links and images keep only their bracketed text: "[the manual](x.md)" gives "the manual",
    // "![alt](p.png)" gives "alt".
    text.replace(link, QStringLiteral("\\1"));
    return text;
}

// A line that roff would take for a request is protected.
QString roffLine(const QString &line)
{
    // \& is a zero-width character, so the line prints as written instead of being taken for a
    // request.
    return (line.startsWith(u'.') || line.startsWith(u'\'')) ? QStringLiteral("\\&") + line : line;
}

// Removes one outer bar at each end and splits at the rest: "| a | b \| c |" gives "a" and "b |
// c".
QStringList tableCells(const QString &row)
{
    QString r = row.trimmed();
    if (r.startsWith(u'|'))
        r.remove(0, 1);
    if (r.endsWith(u'|'))
        r.chop(1);
    // A "\|" inside a cell is a bar, not a separator.
    r.replace(QStringLiteral("\\|"), QStringLiteral("\x01"));
    QStringList cells = r.split(u'|');
    for (QString &c : cells)
        c = c.trimmed().replace(u'\x01', u'|');
    return cells;
}

// One README section as roff.
QString sectionRoff(const QStringList &lines)
{
    // Ordinary lines collect in `paragraph` until flush() writes them as one .PP block. Code,
    // tables, bullets, headings and blank lines flush first, so text never runs across them.
    QString out;
    QString paragraph;
    bool inCode = false;
    auto flush = [&] {
        if (!paragraph.isEmpty())
            out += QStringLiteral(".PP\n") + roffLine(inlineRoff(paragraph.trimmed())) + u'\n';
        paragraph.clear();
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Each fence toggles between opening an indented no-fill block (.RS, .nf) and closing it
        // (.fi, .RE).
        if (line.startsWith(QLatin1StringView("```"))) {
            flush();
            out += inCode ? QStringLiteral(".fi\n.RE\n") : QStringLiteral(".RS\n.nf\n");
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            // Code lines get only backslash escaping and request protection, with no inline
            // markup.
            QString l = line;
            l.replace(u'\\', QStringLiteral("\\e"));
            out += roffLine(l) + u'\n';
            continue;
        }
        if (line.startsWith(u'|')) {
            flush();
            // Header and rule rows are skipped; each row is a tagged paragraph.
            if (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1StringView("|---")))
                continue;
            if (line.startsWith(QLatin1StringView("|---")))
                continue;
            const QStringList cells = tableCells(line);
            out += QStringLiteral(".TP\n") + roffLine(inlineRoff(cells.value(0))) + u'\n' +
                   roffLine(inlineRoff(cells.mid(1).join(QStringLiteral("; ")))) + u'\n';
            continue;
        }
        if (line.startsWith(QLatin1StringView("- "))) {
            flush();
            paragraph = line.mid(2);
            // Continuation lines indented by two spaces join the bullet's text.
            while (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1StringView("  ")))
                paragraph += u' ' + lines[++i].trimmed();
            out += QStringLiteral(".IP \\(bu 2\n") + roffLine(inlineRoff(paragraph)) + u'\n';
            paragraph.clear();
            continue;
        }
        // Blank lines end a paragraph; image lines are dropped entirely.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1StringView("!["))) {
            flush();
            continue;
        }
        // Only "### " becomes a subsection. "#### x" fails the test and joins the paragraph text.
        if (line.startsWith(QLatin1StringView("### "))) {
            flush();
            out += QStringLiteral(".SS ") + inlineRoff(line.mid(4)) + u'\n';
            continue;
        }
        paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + line.trimmed();
    }
    flush();
    return out;
}

// The lines of the README section under "## heading", without the heading.
QStringList readmeSection(const QStringList &readme, const QString &heading)
{
    // Collects from the first "## " line whose trimmed title equals `heading` up to the next "## "
    // line. A missing heading gives an empty list, which man() reports as an error.
    QStringList out;
    bool in = false;
    for (const QString &line : readme) {
        if (line.startsWith(QLatin1StringView("## "))) {
            if (in)
                break;
            in = line.mid(3).trimmed() == heading;
            continue;
        }
        if (in)
            out.append(line);
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write or a failed flush counts as failure, with Qt's error text printed.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        std::fprintf(stderr, "docgen: %s: %s\n", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    return true;
}

// Returns 0 on success, 1 for an unreadable README, a missing section or a write error, and 64 for
// an unknown page name.
int man(const QString &readmePath, const QString &name, const QString &outPath)
{
    QFile f(readmePath);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "docgen: %s: %s\n", qPrintable(readmePath), qPrintable(f.errorString()));
        return 1;
    }
    const QStringList readme = QString::fromUtf8(f.readAll()).split(u'\n');
    for (const Page &page : kPages) {
        if (name != QLatin1StringView(page.name))
            continue;
        const QString upper = name.toUpper();
        // The date field of .TH is left empty.
        QString out = QStringLiteral(".TH %1 1 \"\" \"Norvane\" \"User Commands\"\n").arg(upper);
        out += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(name, inlineRoff(QString::fromUtf8(page.summary)));
        out += QStringLiteral(".SH SYNOPSIS\n.B ") + inlineRoff(QString::fromUtf8(page.synopsis)) + u'\n';
        bool first = true;
        for (const QString &heading : page.sections) {
            const QStringList body = readmeSection(readme, heading);
            if (body.isEmpty()) {
                std::fprintf(stderr, "docgen: README has no section \"%s\"\n", qPrintable(heading));
                return 1;
            }
            // The first section always goes under DESCRIPTION whatever its title; later ones take
            // their heading upper-cased. For norvanectl that gives DESCRIPTION, then WHERE
            // SETTINGS LIVE and AUTO SERVE.
            out += first ? QStringLiteral(".SH DESCRIPTION\n")
                         : QStringLiteral(".SH ") + inlineRoff(heading.toUpper()) + u'\n';
            first = false;
            out += sectionRoff(body);
        }
        out += QStringLiteral(".SH SEE ALSO\n");
        // For cncsim this yields "\fBnorvane\fR(1), \fBnorvanectl\fR(1)".
        QStringList others;
        for (const Page &p : kPages)
            if (name != QLatin1StringView(p.name))
                others.append(QStringLiteral("\\fB%1\\fR(1)").arg(QString::fromUtf8(p.name)));
        out += others.join(QStringLiteral(", ")) + u'\n';
        return writeFile(outPath, out.toUtf8()) ? 0 : 1;
    }
    std::fprintf(stderr, "docgen: no manual page \"%s\"\n", qPrintable(name));
    return 64;
}

// After the ';' comment lines and the [Language] header, writes one key=English text line for each
// TextKey from 0 to TextKeyCount - 1.
int languageTemplate(const QString &outPath)
{
    QString out =
        QStringLiteral("; Norvane language file template: copy it into the user files folder under a new\n"
                       "; name (for example Deutsch.lang), translate the texts after \"=\" and choose it\n"
                       "; on the settings dialog's language list. A key left out keeps its English text.\n"
                       "[Language]\n");
    for (int i = 0; i < norvane::TextKeyCount; ++i)
        out += QString::fromLatin1(norvane::TextTable::keyName(norvane::TextKey(i))) + u'=' +
               norvane::TextTable::english(norvane::TextKey(i)) + u'\n';
    return writeFile(outPath, out.toUtf8()) ? 0 : 1;
}

} // namespace

// Only exact argument counts are accepted; anything else prints the usage line and returns 64.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args[1] == QLatin1StringView("man"))
        return man(args[2], args[3], args[4]);
    if (args.size() == 3 && args[1] == QLatin1StringView("lang"))
        return languageTemplate(args[2]);
    std::fprintf(stderr, "usage: docgen man README.md PAGE OUT | docgen lang OUT\n");
    return 64;
}
