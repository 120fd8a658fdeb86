// norvanectl send and ports: a send from the command line with a machine's profile (or, with
// --dry-run, the exact bytes it would put on the wire), and the list of ports with their hints.
#pragma once

#include "CtlCommands.h"

namespace norvane {

// send MACHINE FILE [--dry-run]. Exit codes: 0 finished, 1 cancelled, 2 write error, port that
// cannot be opened or machine/DNC.ini missing, 3 file that cannot be read, 64 usage.
int ctlSend(const QStringList &args, const CtlIo &io);
// ports: "COM<n><TAB>device<TAB>hint" per port; "-" for a device that no port number maps to.
int ctlPorts(const CtlIo &io);

} // namespace norvane
