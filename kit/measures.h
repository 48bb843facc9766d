// Small measures the benchmarks and the timing tests share: percentiles of a
// sample, the monotonic clock in seconds, and the CPU time a process has had.
#ifndef TRELLION_KIT_MEASURES_H
#define TRELLION_KIT_MEASURES_H

#include <sys/types.h>

#include <vector>

// The p-th quantile (p from 0 to 1) of the values, interpolated linearly
// between the two nearest ranks; NaN when there are none.
double percentile(std::vector<double> values, double p);

// CLOCK_MONOTONIC in seconds.
double monotonic_seconds();

// The seconds that every thread of process `pid` has run on a CPU so far
// (the scheduler's own count, /proc/PID/task/*/schedstat); 0 when the
// process is gone.
double cpu_seconds_of(pid_t pid);

#endif
