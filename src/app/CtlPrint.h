// norvanectl print MACHINE FILE --pdf OUT.pdf [--columns N]: renders a program's printed pages
// into a PDF file, with the machine's PrintColumns unless --columns is given and the global
// PrintMargin. Needs a GUI application object (ctl_main makes one, offscreen, for this command).
#pragma once

#include "CtlCommands.h"

namespace norvane {

int ctlPrintPdf(const QStringList &args, const CtlIo &io);

} // namespace norvane
