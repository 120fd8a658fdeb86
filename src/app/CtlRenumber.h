// norvanectl renumber MACHINE FILE [-i]: renumbers an NC program with a machine's renumber
// settings, writing the result to stdout or, with -i, back over the file (atomically).
#pragma once

#include "CtlCommands.h"

#include <QStringList>

namespace norvane {

// `args` are the command's arguments after "renumber". Returns the exit code: 0 done,
// 1 the file could not be read or written, 2 no DNC.ini or no such machine, 64 bad usage.
int ctlRenumber(const QStringList &args, const CtlIo &io);

} // namespace norvane
