// trellion-render: renders a plugin's picture of an audio file into a video
// with its sound (render_job.h does the work), faster than real time.
// Exit status: 0 written, 1 a failure (one line says which), 2 a bad
// command line, 130 stopped by a signal with nothing written.
#include <cstdio>

#include "build_config.h"
#include "progress_line.h"
#include "render_job.h"
#include "render_options.h"
#include "stop_signal.h"

namespace {

enum exit_status { exit_ok = 0, exit_failure = 1, exit_usage = 2 };

void print_summary(const render_options &o, const render_figures &f)
{
    char length[16];
    format_clock(length, sizeof length, f.video_seconds);
    std::fprintf(stderr, "Wrote %s: %s at %dx%d, %d fps, %lld frames, in %.1f s (%.1fx real time)\n",
                 o.output.c_str(), length, f.width, f.height, o.frames_per_second, f.frames, f.total,
                 f.total > 0 ? f.video_seconds / f.total : 0);
}

} // namespace

int main(int argc, char **argv)
{
    render_options options;
    std::string error;
    switch (parse_render_options(argc, argv, options, error)) {
    case render_command::help:
        print_render_usage(stdout, argv[0]);
        return exit_ok;
    case render_command::version:
        std::printf("trellion-render %s\n", TRELLION_VERSION);
        return exit_ok;
    case render_command::error:
        std::fprintf(stderr, "trellion-render: %s (see %s --help)\n", error.c_str(), argv[0]);
        return exit_usage;
    case render_command::run:
        break;
    }
    if (install_stop_handlers() != 0) {
        std::perror("trellion-render: sigaction");
        return exit_failure;
    }
    render_figures figures;
    switch (render_video(options, figures, error)) {
    case render_done:
        if (!options.quiet)
            print_summary(options, figures);
        return exit_ok;
    case render_stopped:
        std::fprintf(stderr, "trellion-render: stopped; %s not written\n", options.output.c_str());
        return render_stopped;
    case render_failed:
        break;
    }
    std::fprintf(stderr, "trellion-render: %s\n", error.c_str());
    return exit_failure;
}
