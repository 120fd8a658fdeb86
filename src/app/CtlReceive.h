// norvanectl receive and serve: one program from a machine, and the headless auto-serve DNC
// server for one or more machines at once.
#pragma once

#include "CtlCommands.h"

namespace norvane {

// receive MACHINE [OUTFILE]. Exit codes: 0 a program was received and written, 1 cancelled
// (Ctrl+C), 2 port that cannot be opened, machine/DNC.ini missing or OUTFILE not writable, 64 usage.
int ctlReceive(const QStringList &args, const CtlIo &io);
// serve MACHINE [MACHINE...]: until SIGINT or SIGTERM; exit 0, or 2 when a machine is unknown.
int ctlServe(const QStringList &args, const CtlIo &io);

} // namespace norvane
