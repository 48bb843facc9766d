// trellion-render's command line: trellion-render [options] INPUT -o OUTPUT.
// parse_render_options fills render_options from argv with getopt_long and
// checks every value; print_render_usage prints the text --help shows. The
// analysis options are quillet's own rows of producer/options.def.
#ifndef TRELLION_RENDER_OPTIONS_H
#define TRELLION_RENDER_OPTIONS_H

#include <cstdio>
#include <optional>
#include <string>

#include "analysis/analyser.h"
#include "video_container.h"

struct render_options {
    std::string input;
    std::string output;
    std::string plugin = "stavelet";
    int width = 1280, height = 720;
    int frames_per_second = 60;
    std::optional<double> from_seconds, to_seconds;
    render_quality quality = render_quality::standard;
    bool quiet = false;
    // The analysis: quillet's defaults, with -b, --min-freq, --max-freq
    // and -g set from the command line.
    analysis_settings analysis;
};

enum class render_command { run, help, version, error };

// `error` gets one line for render_command::error.
render_command parse_render_options(int argc, char **argv, render_options &options,
                                    std::string &error);

void print_render_usage(std::FILE *out, const char *program_name);

// A time as the command line takes it: seconds ("90", "12.5") or minutes
// and seconds ("1:30", "1:02:03.5"). False for anything else.
bool parse_time(const char *text, double &seconds);

#endif
