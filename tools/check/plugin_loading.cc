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
    std::atomic<loading_step> spawned{loading_step::done}; // where it first had child processes
    int result = 0;
    bool has_render = false;
};

// Reports the processes the plugin left running, if any; whether there were.
bool report_left_running(const char *name, const child_end &end, const char *where)
{
    if (end.left_running == 0)
        return false;
    report_error("The plugin '%s' %s\n", name, describe_left_running(end.left_running, where).c_str());
    return true;
}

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

// Reports on a loading child that finished: the plugin's words, or why it
// cannot be used. Whether it can be.
bool report_loading(const char *name, int result, bool has_render, const std::string &line)
{
    switch (result) {
    case 0:
        if (!line.empty()) // the plugin's own words while starting
            std::fprintf(stderr, "%s\n", line.c_str());
        if (!has_render) {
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
        const auto returned = [&] {
            count_plugin_call(record->watch);
            if (record->spawned == loading_step::done && record->watch.spawned)
                record->spawned = record->step.load();
        };
        hosted_plugin plugin;
        stderr_redirect redirect(capture.fd());
        record->result = plugin.load(path);
        redirect.restore();
        returned();
        record->step = loading_step::texts;
        if (record->result == 0) {
            record->has_render = plugin.ok();
            print_plugin_info(plugin.info());
            returned();
        }
        record->step = loading_step::unloading;
        plugin.unload();
        returned();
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
        report_left_running(name, end, where(record->spawned));
        return false;
    }
    const bool usable = report_loading(name, record->result, record->has_render, as_one_line(text));
    return !report_left_running(name, end, where(record->spawned)) && usable;
}
