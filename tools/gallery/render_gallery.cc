// Renders one plugin on a recording of the frame stream, headless, and saves
// the last picture: the gallery's pictures and a quick look for plugin work.
// The frames go through the viewer's own stream reader into the kit's
// headless host (plugin_host.h): the viewer's 800x600 16-bit window under
// SDL's dummy video driver, whose surface is then saved as a BMP image.
// Usage:
//   render_gallery [--frames=N] [--v2] PLUGIN RECORDING OUT.bmp
// --frames stops after N frames (default: all); --v2 gives frames of
// version 1 made-up stereo, loudness and beat sections (see mono_to_v2.h).
// Exit status: 0 saved, 1 a failure (one line on standard error), 2 usage.
#include <fcntl.h>
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame_stream.h"
#include "mono_to_v2.h"
#include "plugin_host.h"
#include "unique_fd.h"

namespace {

struct replay {
    const hosted_plugin &plugin;
    SDL_Surface *screen;
    bool widen;
    mono_to_v2 widener;
    long frames = 0;
};

void render_frame(void *context, const frame &f)
{
    auto *r = static_cast<replay *>(context);
    ++r->frames;
    if (!r->widen) {
        r->plugin.render(r->screen, f.count, f.values, f.extra);
        return;
    }
    r->plugin.render(r->screen, r->widener.next(f.count, static_cast<const float *>(f.values), f.extra),
                     f.extra);
}

} // namespace

int main(int argc, char **argv)
{
    static const option options[] = {
        {"frames", required_argument, nullptr, 'n'},
        {"v2", no_argument, nullptr, '2'},
        {nullptr, 0, nullptr, 0},
    };
    long limit = -1;
    bool widen = false;
    for (int c; (c = getopt_long(argc, argv, "n:", options, nullptr)) != -1;) {
        if (c == 'n')
            limit = std::atol(optarg);
        else if (c == '2')
            widen = true;
        else
            return 2;
    }
    if (argc - optind != 3) {
        std::fprintf(stderr, "usage: %s [--frames=N] [--v2] PLUGIN RECORDING OUT.bmp\n", argv[0]);
        return 2;
    }
    const char *plugin_name = argv[optind], *recording = argv[optind + 1], *out = argv[optind + 2];

    const unique_fd fd(open(recording, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        std::perror(recording);
        return 1;
    }
    const headless_sdl sdl;
    SDL_Surface *screen = open_host_screen_or_say(sdl);
    if (!screen)
        return 1;
    // A name with a '/' is a path here, as a shell user means it.
    hosted_plugin plugin(plugin_file(plugin_name));
    if (!plugin.ok()) {
        std::fprintf(stderr, "cannot load the plugin %s\n", plugin_name);
        return 1;
    }

    replay r{plugin, screen, widen, mono_to_v2(), 0};
    frame_stream stream(fd.get(), render_frame, &r);
    for (;;) {
        if (limit >= 0 && r.frames >= limit)
            break;
        // A recording is a file: its reads never wait, so the budget is
        // never used up.
        const stream_record got = stream.read_record(1000);
        if (got == stream_record::closed || got == stream_record::end_of_file ||
            got == stream_record::read_error)
            break;
    }
    if (r.frames == 0) {
        std::fprintf(stderr, "%s holds no frames\n", recording);
        return 1;
    }
    if (SDL_SaveBMP(screen, out) != 0) {
        std::fprintf(stderr, "cannot save %s: %s\n", out, SDL_GetError());
        return 1;
    }
    return 0;
}
