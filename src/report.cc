/*
 * Prints error messages to standard error and the plugin block to standard output, replacing null
 * texts on the way.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

void report_error(const char *format, ...)
{
    // Prefix and text are separate writes, so another thread's output can come between them unless
    // the caller holds the stream's lock.
    std::fputs("ERROR: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

namespace {

const char *or_not_available(const char *text)
{
    return text ? text : "<Not Avaiable>";
}

} // namespace

void print_plugin_info(const plugin_info *info)
{
    std::printf("Plugin Info:\n   Name.......: %s\n   Description: %s\n"
                "   Version....: %s\n   Author.....: %s\n   URL........: %s\n",
                or_not_available(info->name), or_not_available(info->description),
                or_not_available(info->version), or_not_available(info->author),
                or_not_available(info->url));
    std::fflush(stdout);
}
