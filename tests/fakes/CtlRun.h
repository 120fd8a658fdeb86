// CtlRun: runs one norvanectl command in-process with its output and errors captured.
#pragma once

#include "app/CtlCommands.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>

namespace norvane {

struct CtlRun
{
    int code = 0;
    QByteArray out, err;
};

inline QByteArray drainFile(FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, qsizetype(n));
    std::fclose(f);
    return all;
}

inline CtlRun runCtlCaptured(const QStringList &args)
{
    CtlIo io{std::tmpfile(), std::tmpfile()};
    const int code = runCtl(args, io);
    return {code, drainFile(io.out), drainFile(io.err)};
}

} // namespace norvane
