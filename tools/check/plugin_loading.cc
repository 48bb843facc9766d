// Finding and loading the plugin under check; see plugin_loading.h.
#include "plugin_loading.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "captured_output.h"
#include "child_run.h"
#include "report.h"

namespace {

// Where the loading child was when it ended.
enum class loading_step { init_plugin, texts, unloading, done };

struct loading_record {
    child_watch watch;
    std::atomic<loading_step> step{loading_step::init_plugin};
    int result = 0;
    bool has_render = false;
};

const char *where(loading_step step)
{
    switch (step) {
    case loading_step::init_plugin: return "in init_plugin";
    case loading_step::texts: return "while its texts were read";
    case loading_step::unloading: return "while it was unloaded";
    case loading_step::done: break;
    }
    return "after it was unloaded";
}

} // namespace

int load_quietly(const std::string &path, hosted_plugin &plugin)
{
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    stderr_redirect quiet(nowhere);
    const int result = plugin.load(path);
    quiet.restore();
    if (nowhere >= 0)
        close(nowhere);
    return result;
}

bool try_loading(const char *name, const std::string &path, double hang_limit_seconds,
                 const std::string &shown_path)
{
    if (path.empty()) {
        report_error("Could not load plugin '%s': out of memory\n", name);
        return false;
    }
    const capture_file capture;
    shared_record<loading_record> record;
    const child_end end = run_in_child(record->watch, [&] {
        hosted_plugin plugin;
        stderr_redirect redirect(capture.fd());
        record->result = plugin.load(path);
        redirect.restore();
        record->watch.heartbeat++;
        record->step = loading_step::texts;
        if (record->result == 0) {
            record->has_render = plugin.ok();
            print_plugin_info(plugin.info());
        }
        record->step = loading_step::unloading;
        plugin.unload();
        record->step = loading_step::done;
    }, hang_limit_seconds);
    std::string text = capture.text();
    if (!shown_path.empty() && text.starts_with(path))
        text.replace(0, path.size(), shown_path);

    if (end.how == child_end::interrupted)
        return false;
    if (end.how != child_end::finished) {
        std::fputs(text.c_str(), stderr);
        if (!text.empty() && text.back() != '\n')
            std::fputc('\n', stderr);
        report_error("The plugin '%s' %s %s\n", name, describe(end, hang_limit_seconds).c_str(),
                     where(record->step));
        return false;
    }
    const std::string line = as_one_line(text);
    switch (record->result) {
    case 0:
        if (!line.empty()) // the plugin's own words while starting
            std::fprintf(stderr, "%s\n", line.c_str());
        if (!record->has_render) {
            report_error("The plugin '%s' has no render function\n", name);
            return false;
        }
        return true;
    case -3:
        report_error("Could not init the plugin '%s': init_plugin returned no descriptor\n", name);
        return false;
    case -1:
        report_error("Could not load plugin '%s': out of memory\n", name);
        return false;
    default:
        report_error("Could not load plugin '%s': %s\n", name,
                     line.empty() ? "unknown loader error" : line.c_str());
        return false;
    }
}
