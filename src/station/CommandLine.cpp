#include "CommandLine.h"

namespace norvane {

CommandLine CommandLine::parse(const QStringList &args)
{
    CommandLine c;
    QStringList remaining;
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
        QString name = remaining[i].mid(lt + 1);
        const qsizetype gt = name.indexOf(u'>');
        if (gt >= 0)
            name.truncate(gt);
        c.hasMachine = true;
        c.machine = name;
        remaining.removeAt(i);
        break;
    }
    if (!remaining.isEmpty())
        c.file = remaining.first();
    return c;
}

} // namespace norvane
