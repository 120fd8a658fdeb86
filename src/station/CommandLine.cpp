/*
 * Sorts the program's command-line parameters into a CommandLine in three passes. The first pass
 * takes the bus switches out wherever they stand. Of the parameters left, only the first three are
 * looked at, and "/M" and "9" are taken from those. Of what then remains, the first parameter
 * holding a "<" names the machine and is removed, and the first one still left names the file.
 */
#include "CommandLine.h"

namespace norvane {

namespace {
// The switch's name without its "-", "--" or "/", upper-cased; empty for any other parameter.
QString serverSwitch(const QString &arg)
{
    // "--x" loses two characters and "-x" or "/x" loses one; a bare "-" leaves an empty name that
    // matches nothing.
    QString name = arg;
    if (name.startsWith(QStringLiteral("--")))
        name.remove(0, 2);
    else if (name.startsWith(u'-') || name.startsWith(u'/'))
        name.remove(0, 1);
    else
        return {};
    name = name.toUpper();
    static const QStringList names = {QStringLiteral("REGSERVER"),   QStringLiteral("REGSERVERPERUSER"),
                                      QStringLiteral("UNREGSERVER"), QStringLiteral("UNREGSERVERPERUSER"),
                                      QStringLiteral("AUTOMATION"),  QStringLiteral("EMBEDDING")};
    return names.contains(name) ? name : QString();
}
} // namespace

CommandLine CommandLine::parse(const QStringList &allArgs)
{
    CommandLine c;
    QStringList args;
    for (const QString &a : allArgs) {
        const QString sw = serverSwitch(a);
        // A prefix test, so REGSERVERPERUSER also sets registerServer; UNREGSERVER does not begin
        // with REGSERVER, so the two never mix.
        if (sw.startsWith(QStringLiteral("REGSERVER")))
            c.registerServer = true;
        else if (sw.startsWith(QStringLiteral("UNREGSERVER")))
            c.unregisterServer = true;
        else if (!sw.isEmpty())
            c.automation = true;
        else
            args.append(a);
    }
    QStringList remaining;
    // Parameters after the third non-switch one are dropped: for "a b c d", the file is "a" and
    // "d" is never read.
    for (const QString &a : args.mid(0, 3)) {
        if (a.compare(QStringLiteral("/M"), Qt::CaseInsensitive) == 0)
            c.minimised = true;
        else if (a == QStringLiteral("9"))
            c.loadFromSibling = true;
        else
            remaining.append(a);
    }
    for (qsizetype i = 0; i < remaining.size(); ++i) {
        const qsizetype lt = remaining[i].indexOf(u'<');
        if (lt < 0)
            continue;
        // For "<MILL2>" the name is "MILL2"; without a ">" the whole rest is kept, so "<MILL2"
        // also gives "MILL2".
        QString name = remaining[i].mid(lt + 1);
        const qsizetype gt = name.indexOf(u'>');
        if (gt >= 0)
            name.truncate(gt);
        c.hasMachine = true;
        c.machine = name;
        // Removed so that the machine parameter cannot also become the file.
        remaining.removeAt(i);
        break;
    }
    if (!remaining.isEmpty())
        c.file = remaining.first();
    return c;
}

} // namespace norvane
