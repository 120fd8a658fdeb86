// CommandLine: what the first three command-line parameters of norvane ask for: "/M" (any case)
// starts minimised, "9" loads the sibling program's current program, the first other parameter
// with a "<" names a machine (text after "<" up to ">"), the first other parameter left over
// names a file (or, when no such file exists, a machine).
// The bus switches may stand anywhere, in any letter case, after "-", "--" or "/", and are not
// counted among the three: REGSERVER or REGSERVERPERUSER installs the bus activation file and
// ends, UNREGSERVER or UNREGSERVERPERUSER removes it and ends, AUTOMATION or EMBEDDING marks a
// start by the bus.
#pragma once

#include <QString>
#include <QStringList>

namespace norvane {

struct CommandLine
{
    bool minimised = false;
    bool loadFromSibling = false;
    bool hasMachine = false;
    QString machine;
    QString file;
    bool registerServer = false;
    bool unregisterServer = false;
    bool automation = false;

    static CommandLine parse(const QStringList &args); // without the program name
};

} // namespace norvane
