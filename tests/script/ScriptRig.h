// ScriptRig: the receive rig's station with a script host, and helpers that write scripts into
// the rig's user files directory and run them.
#pragma once

#include "receive/ReceiveRig.h"
#include "script/ScriptHost.h"

#include <QFile>

namespace norvane {

// The example scripts shipped with Norvane.
inline QString exampleScript(const QString &name) { return QStringLiteral(NORVANE_EXAMPLES) + name; }

struct ScriptRig : ReceiveRig
{
    ScriptHost host{station};

    // A script file in the user files directory; returns its path.
    QString script(const QString &name, const QByteArray &source)
    {
        dir.write(name, "local sdo = require \"ScriptDesignOps\"\n" + source);
        return dir.file(name);
    }
    // Runs `source` once as a utility script.
    ScriptHost::RunResult run(const QByteArray &source)
    {
        return host.runUtility(script("utility.pcu", source));
    }
    // The print buffer as text lines.
    QStringList printed() const
    {
        QStringList out;
        for (const QByteArray &l : host.printBuffer())
            out << QString::fromLatin1(l);
        return out;
    }
    QStringList messageBodies() const
    {
        QStringList out;
        for (const auto &m : panel.messages)
            out << m.title + u'|' + m.body;
        return out;
    }
};

} // namespace norvane
