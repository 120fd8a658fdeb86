// The CPU time (user and system) this process has spent so far, in seconds; the benchmarks take
// it before and after the work they measure.
#pragma once

#include <sys/resource.h>

inline double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
