// norvanectl drip, send-binary and receive-binary: the drip feed from the sibling program and
// binary file transfers, headless, with a machine's profile.
#pragma once

#include "CtlCommands.h"

namespace norvane {

// drip MACHINE: the sibling's program drip-fed to the machine. Exit codes as send: 0 finished,
// 1 cancelled (Ctrl+C, the machine's reset command), 2 a port that cannot be opened or refuses a
// write, a sibling that is missing or whose call fails, machine/DNC.ini missing; 64 usage.
int ctlDrip(const QStringList &args, const CtlIo &io);
// send-binary MACHINE FILE: FILE byte for byte at 8N1 without handshake. 0 finished, 1 Ctrl+C,
// 2 port (or machine/DNC.ini), 3 FILE missing or unreadable, 64 usage.
int ctlSendBinary(const QStringList &args, const CtlIo &io);
// receive-binary MACHINE FILE: everything that arrives into FILE until Ctrl+C or SIGTERM, then
// "Finished Receiving N Chars". 0 ended so, 2 port (or machine/DNC.ini), 3 FILE cannot be
// created or written (what arrived before stays in it), 64 usage.
int ctlReceiveBinary(const QStringList &args, const CtlIo &io);

} // namespace norvane
