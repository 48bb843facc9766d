// The watch; see plugin_watch.h. Each build of the plugin is copied into a
// private folder and loaded from there: the build tools may then rewrite the
// file in place without touching the code this process runs, and a library
// that cannot be unloaded never hides a new build. A new build is tried in
// a child process first (plugin_loading), so that one that crashes or hangs
// while starting leaves the previous build on the screen. A build that
// crashes in render (crash_guard) is reported and never called again, and
// the watch waits for the next one. Start reading at watch_plugin().
#include "plugin_watch.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

#include "child_run.h"
#include "crash_guard.h"
#include "file_change.h"
#include "frame_stream.h"
#include "plugin_loading.h"
#include "present_hooks.h"
#include "quit_signals.h"
#include "report.h"
#include "watch_source.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int width = 800, height = 600, depth = 16;
constexpr double budget_ms = 1000.0 / 60.0;
// How long a pass waits when nothing comes: keys and reloads are answered
// within about this long.
constexpr int idle_wait_ms = 20;
// A pass reads frames for at most this long before it looks at the window.
constexpr auto pass_limit = std::chrono::milliseconds(25);
// Build tools write a file in several steps; load it once they have been
// quiet this long.
constexpr auto settle_time = std::chrono::milliseconds(200);

// The folder for the FIFO and the copies of the plugin; removed with what it
// holds. Its path is also kept where the cleanups of an exit that skips the
// destructors can find it (a quit signal overdue, exit() or a crash in the
// plugin); they stop quillet first, or quillet would make its FIFO again.
char folder_for_cleanup[4096];

// Async-signal-safe, for the crash handler: no allocation, only system
// calls. The folder holds files only.
void remove_folder_now()
{
    watch_source::kill_quillet_now();
    if (!folder_for_cleanup[0])
        return;
    const int folder = open(folder_for_cleanup, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    alignas(8) char entries[4096];
    for (long n; folder >= 0 && (n = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
        for (long at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            if (entry->d_type != DT_DIR)
                unlinkat(folder, entry->d_name, 0);
            at += entry->d_reclen;
        }
    }
    if (folder >= 0)
        close(folder);
    rmdir(folder_for_cleanup);
    folder_for_cleanup[0] = '\0';
}

class private_folder {
public:
    private_folder()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trellion-check-XXXXXX";
        if (!mkdtemp(pattern.data()) || pattern.size() >= sizeof folder_for_cleanup)
            return;
        path_ = pattern;
        std::snprintf(folder_for_cleanup, sizeof folder_for_cleanup, "%s", path_.c_str());
        set_overdue_cleanup(remove_folder_now);
        static const bool at_exit = std::atexit(remove_folder_now) == 0; // a plugin's exit()
        (void)at_exit;
    }
    ~private_folder()
    {
        if (path_.empty())
            return;
        set_overdue_cleanup(nullptr);
        folder_for_cleanup[0] = '\0';
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    private_folder(const private_folder &) = delete;
    private_folder &operator=(const private_folder &) = delete;

    const std::string &path() const { return path_; } // empty when it could not be made

private:
    std::string path_;
};

struct sdl_video {
    bool started = false;
    sdl_video()
    {
        prefer_software_rendering_without_gpu();
        started = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    sdl_video(const sdl_video &) = delete;
    sdl_video &operator=(const sdl_video &) = delete;
    ~sdl_video()
    {
        if (started)
            SDL_Quit();
    }
};

// The render times since the last report.
struct render_times {
    int frames = 0;
    double total_ms = 0, worst_ms = 0;
};

// A crash of the build in render, and the frame it crashed on.
struct render_crash {
    int signal_number = 0; // 0: none
    int frame = 0;         // counted from the build's first frame, from 1
    int32_t count = 0;
    uint32_t extra = 0;
};

// What the frame sink needs; the plugin's part changes with every build.
struct render_target {
    render_fn render = nullptr; // none while the watch waits for a build
    void *data = nullptr;
    SDL_Surface *screen = nullptr;
    render_times times;
    int frames_of_build = 0;
    const frame *rendering = nullptr; // for render_now()
    render_crash crash;
};

// One guarded call into the plugin; nothing here has a destructor to miss
// when the call crashes.
void render_now(void *context)
{
    auto *target = static_cast<render_target *>(context);
    const frame &complete = *target->rendering;
    const auto start = clock_type::now();
    target->render(target->data, target->screen, complete.count, complete.values, complete.extra);
    const std::chrono::duration<double, std::milli> took = clock_type::now() - start;
    render_times &times = target->times;
    ++times.frames;
    times.total_ms += took.count();
    times.worst_ms = std::max(times.worst_ms, took.count());
}

void render_frame(void *context, const frame &complete)
{
    auto *target = static_cast<render_target *>(context);
    if (!target->render)
        return;
    ++target->frames_of_build;
    target->rendering = &complete;
    if (const int signal_number = call_guarded(render_now, target)) {
        target->render = nullptr;
        target->crash = {signal_number, target->frames_of_build, complete.count, complete.extra};
    }
}

// The builds that crashed in render: never called again, and never unloaded
// either, since their unloading runs their code too. Never freed.
std::deque<hosted_plugin> &crashed_builds()
{
    static auto *builds = new std::deque<hosted_plugin>;
    return *builds;
}

void report_render_times(render_times &times)
{
    if (times.frames == 0)
        std::printf("Render time: no frames in the last second\n");
    else
        std::printf("Render time: mean %.3f ms, worst %.3f ms, %d frames (budget %.1f ms)\n",
                    times.total_ms / times.frames, times.worst_ms, times.frames, budget_ms);
    std::fflush(stdout);
    times = {};
}

// Loads the plugin's file as it is now into `into`, after a trial in a child
// process that prints its texts or what went wrong. False when this build
// cannot be shown.
bool load_build(const watch_settings &settings, const std::string &folder, int build,
                hosted_plugin &into)
{
    const std::string copy = folder + "/build-" + std::to_string(build) + ".so";
    std::error_code failure;
    std::filesystem::copy_file(settings.path, copy, std::filesystem::copy_options::overwrite_existing,
                               failure);
    if (failure) {
        report_error("Could not load plugin '%s': %s: %s\n", settings.name, settings.path.c_str(),
                     failure.message().c_str());
        return false;
    }
    bool loaded = try_loading(settings.name, copy, settings.hang_limit_seconds, settings.path);
    if (loaded && (load_quietly(copy, into) != 0 || !into.ok())) {
        report_error("The plugin '%s' did not load a second time\n", settings.name);
        into.unload();
        loaded = false;
    }
    unlink(copy.c_str()); // the loaded library stays mapped
    return loaded;
}

// Handles the window's pending events; false on a quit request.
bool handle_events(SDL_Surface *screen)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            return false;
        if (event.type != SDL_KEYDOWN)
            continue;
        if (event.key.keysym.sym == SDLK_q)
            return false;
        if (event.key.keysym.sym == SDLK_f && !SDL_WM_ToggleFullScreen(screen))
            report_error("Cannot toggle FullScreen\n");
    }
    return true;
}

// Reads frames for at most pass_limit; what the last read met.
stream_record read_for_a_while(frame_stream &stream)
{
    const auto end = clock_type::now() + pass_limit;
    stream_record met;
    do {
        // A record still unfinished when the time is up is taken up again on
        // the next pass, after the events.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
        met = stream.read_record(left > 0 ? static_cast<int>(left) : 0);
    } while ((met == stream_record::frame || met == stream_record::broken_frame ||
              met == stream_record::passed_over || met == stream_record::closed ||
              met == stream_record::in_progress) &&
             clock_type::now() < end);
    return met;
}

} // namespace

int watch_plugin(const watch_settings &settings)
{
    const private_folder folder;
    if (folder.path().empty()) {
        report_error("Could not make a private folder: %s\n", std::strerror(errno));
        return 1;
    }
    file_change_watch changes(settings.path);
    if (!changes.ok()) {
        report_error("Could not watch '%s' for changes: %s\n", settings.path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const crash_guard guard(remove_folder_now);
    int build = 1;
    hosted_plugin first; // loaded before the window, given to `plugin` after it
    if (!load_build(settings, folder.path(), build, first))
        return 1;

    const sdl_video sdl;
    if (!sdl.started) {
        report_error("Could not init SDL: %s\n", SDL_GetError());
        return 1;
    }
    hosted_plugin plugin; // unloaded before SDL goes, as in the viewer
    plugin.swap(first);
    render_target target;
    target.screen = SDL_SetVideoMode(width, height, depth, SDL_SWSURFACE);
    if (!target.screen) {
        report_error("Could not create the window: %s\n", SDL_GetError());
        return 1;
    }
    const std::string caption = std::string("trellion-check --watch ") + settings.name;
    SDL_WM_SetCaption(caption.c_str(), nullptr);
    watch_display_connection();

    watch_source source;
    if (!source.open(settings.fifo, folder.path(), settings.replay))
        return 1;
    target.render = plugin.info()->render;
    target.data = plugin.info()->data;
    frame_stream stream(source.fd(), render_frame, &target);
    std::printf("Watching '%s': it is loaded again when its file changes; 'q' quits\n",
                settings.path.c_str());
    std::fflush(stdout);

    auto next_report = clock_type::now() + std::chrono::seconds(1);
    auto reload_at = clock_type::time_point::max();
    while (handle_events(target.screen) && !quit_signal()) {
        const stream_record met = read_for_a_while(stream);
        if (met == stream_record::read_error) {
            errno = stream.read_error_code();
            report_error("Could not read the stream: %s\n", std::strerror(errno));
            return 1;
        }
        if (met == stream_record::no_data || met == stream_record::end_of_file) {
            // Without a writer the FIFO is always readable (hang-up): then
            // wait for the file's changes only.
            pollfd fds[2] = {{changes.fd(), POLLIN, 0}, {source.fd(), POLLIN, 0}};
            poll(fds, met == stream_record::no_data ? 2 : 1, idle_wait_ms);
        }
        source.keep_playing();
        if (target.crash.signal_number) {
            const render_crash &crash = target.crash;
            report_error("The plugin '%s' %s on frame %d of this build (count %d, extra %u)\n",
                         settings.name, describe({child_end::signalled, crash.signal_number}, 0).c_str(),
                         crash.frame, static_cast<int>(crash.count), static_cast<unsigned>(crash.extra));
            std::printf("Waiting for the next build\n");
            std::fflush(stdout);
            crashed_builds().emplace_back().swap(plugin);
            target.crash = {};
            target.times = {};
        }

        const auto now = clock_type::now();
        if (changes.take_changes())
            reload_at = now + settle_time;
        if (now >= reload_at) {
            reload_at = clock_type::time_point::max();
            std::printf("'%s' changed on disk: loading it again\n", settings.path.c_str());
            hosted_plugin next;
            if (load_build(settings, folder.path(), ++build, next)) {
                plugin.swap(next); // the previous build goes with `next`
                target.render = plugin.info()->render;
                target.data = plugin.info()->data;
                target.frames_of_build = 0;
                // The new build starts on a clear window, as it would in the viewer.
                SDL_FillRect(target.screen, nullptr, 0);
                SDL_UpdateRect(target.screen, 0, 0, 0, 0);
            } else {
                std::printf(target.render ? "Still showing the previous build\n" : "Waiting for the next build\n");
            }
            std::fflush(stdout);
        }
        if (now >= next_report) {
            if (target.render) // nothing to time while the watch waits for a build
                report_render_times(target.times);
            next_report += std::chrono::seconds(1);
            if (next_report < now)
                next_report = now + std::chrono::seconds(1);
        }
    }
    return 0;
}
