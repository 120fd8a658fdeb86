// The commands of norvanectl, callable in-process so that tests can run them.
#pragma once

#include <QStringList>

#include <cstdio>

namespace norvane {

struct CtlIo
{
    FILE *out = stdout;
    FILE *err = stderr;
};

// Runs one norvanectl command line (without the program name); returns the exit code.
int runCtl(const QStringList &args, const CtlIo &io = {});

} // namespace norvane
