/* A plugin that draws nothing, for the display loop's and the stress
 * benchmarks. It notes the time and the extra word of its first and last
 * render call and, when each frame carries the writer's stamp (values 0 and
 * 1: CLOCK_MONOTONIC in nanoseconds at the write(), as feed_fifo writes it
 * when paced), the latency of every frame. When the library is unloaded it
 * writes its report to the file named by BENCH_REPORT:
 *   frames=N first_to_last_s=S first_extra=E last_extra=L
 *   [latency_median_us=M latency_p99_us=P]  (one line) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "trellion_plugin.h"

enum { MAX_STAMPS = 100000 };

static long frames;
static double first, last;
static uint32_t first_extra, last_extra;
static double latencies_us[MAX_STAMPS];
static long stamps;
static int stamped;

static double monotonic_s(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void render(void *data, struct SDL_Surface *screen, int32_t count,
                   const void *values, uint32_t extra)
{
    (void)data; (void)screen;
    const double now = monotonic_s();
    if (frames++ == 0) {
        first = now;
        first_extra = extra;
    }
    last = now;
    last_extra = extra;
    if (stamped && count >= 2 && stamps < MAX_STAMPS) {
        unsigned long long stamp;
        memcpy(&stamp, values, sizeof stamp);
        latencies_us[stamps++] = (now - (double)stamp / 1e9) * 1e6;
    }
}

static int by_value(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

__attribute__((destructor)) static void write_report(void)
{
    const char *path = getenv("BENCH_REPORT");
    FILE *report = path && *path ? fopen(path, "w") : NULL;
    if (!report)
        return;
    fprintf(report, "frames=%ld first_to_last_s=%.6f first_extra=%u last_extra=%u", frames, last - first,
            (unsigned)first_extra, (unsigned)last_extra);
    if (stamps > 0) {
        qsort(latencies_us, (size_t)stamps, sizeof latencies_us[0], by_value);
        fprintf(report, " latency_median_us=%.1f latency_p99_us=%.1f", latencies_us[stamps / 2],
                latencies_us[(stamps * 99) / 100]);
    }
    fputs("\n", report);
    fclose(report);
}

plugin_info *init_plugin(void)
{
    plugin_info *info = calloc(1, sizeof *info);
    if (!info)
        return NULL;
    stamped = getenv("BENCH_STAMPED") != NULL;
    info->render = render;
    info->name = "Null";
    info->description = "Draws nothing; times the frames it is given";
    return info;
}
