// trellion, the viewer's entry point. main() runs a run's six stages in
// order: register the options, scan the command line, read the
// configuration file, apply the command-line values, load the plugin and run
// the display loop, tear down. Every stage's failure is reported here, as
// one "ERROR: " line, and the run goes on to teardown.
#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "home_directory.h"
#include "main_loop.h"
#include "plugin.h"
#include "quit_signal.h"
#include "read_config.h"
#include "report.h"
#include "viewer_options.h"

namespace {

const char usage_text[] =
    "\nUsage:\n\n      %s [options]\n\n   Options:\n"
    "      -c, --config=CONFIG_FILE   Path to the config file\n"
    "      -f, --fifo=FIFO_FILE       Path to the quillet FIFO\n"
    "      -p, --plugin=PLUGIN        Path or just the name of the plugin to use\n"
    "      --dump_config              Dump default configuration to stdout\n\n";

const char internal_error[] =
    "Internal error, passed null pointer parameter to function(%s). "
    "Please report this bug!\n";

// Every row returns 0; rows are told apart by name (see scan_command_line).
const option long_options[] = {
    // name          has_arg            flag     val
    {"config",       required_argument, nullptr, 0},
    {"fifo",         required_argument, nullptr, 0},
    {"plugin",       required_argument, nullptr, 0},
    {"dump_config",  no_argument,       nullptr, 0},
    {"help",         no_argument,       nullptr, 0},
    {nullptr,        0,                 nullptr, 0},
};

void usage(const char *program_name)
{
    if (program_name)
        std::printf(usage_text, program_name);
}

// Copies text into a TEXT_BUFFER_SIZE buffer, cutting it to 1023 characters.
void set_text(char *buffer, const char *first, const char *second = "")
{
    std::snprintf(buffer, TEXT_BUFFER_SIZE, "%s%s", first, second);
}

// Everything the driver owns for the whole run, the storage of the two
// options included.
struct run_state : viewer_options {
    char config_path[TEXT_BUFFER_SIZE];
    char fifo_override[TEXT_BUFFER_SIZE];
    char plugin_override[TEXT_BUFFER_SIZE];
    config_option *head = nullptr;
    plugin_guard plugin;

    run_state() = default;
    run_state(const run_state &) = delete;
    run_state &operator=(const run_state &) = delete;

    // Teardown: close the library, free the descriptor the plugin
    // malloc'ed, free the registry.
    ~run_state()
    {
        plugin.reset();
        free_config_option_list(&head);
    }
};

// False, once reported, when memory ran out for the registry.
bool register_options(run_state &run)
{
    const char *home = home_directory();
    set_text(run.config_path, home, "/trellion.conf");
    run.fifo_override[0] = '\0';
    run.plugin_override[0] = '\0';
    if (register_viewer_options(&run.head, &run, home) == 0)
        return true;
    report_error("Could not register the configuration options: out of memory\n");
    return false;
}

enum class scan_result { run, finished };

scan_result scan_command_line(run_state &run, int argc, char **argv)
{
    for (;;) {
        int index = 0;
        const int c = getopt_long(argc, argv, "c:f:p:h", long_options, &index);
        if (c == -1)
            return scan_result::run;
        const char *name = c == 0 ? long_options[index].name : "";
        if (c == 'c' || std::strcmp(name, "config") == 0) {
            set_text(run.config_path, optarg);
        } else if (c == 'f' || std::strcmp(name, "fifo") == 0) {
            set_text(run.fifo_override, optarg);
        } else if (c == 'p' || std::strcmp(name, "plugin") == 0) {
            set_text(run.plugin_override, optarg);
        } else if (std::strcmp(name, "dump_config") == 0) {
            print_config_options(stdout, run.head);
            return scan_result::finished;
        } else if (c == 'h' || std::strcmp(name, "help") == 0) {
            usage(argv[0]);
            return scan_result::finished;
        }
        // '?' and ':' : getopt_long has printed its own diagnostic.
    }
}

void read_config_file(run_state &run)
{
    switch (parse_config_file(run.config_path, run.head)) {
    case -1:
        report_error(internal_error, "parse_config_file()");
        break;
    case -2:
        report_error("The config file doesn't exist: \"%s\"\n", run.config_path);
        break;
    }
}

void apply_command_line(run_state &run)
{
    if (run.fifo_override[0])
        set_text(run.fifo_value, run.fifo_override);
    if (run.plugin_override[0])
        set_text(run.plugin_value, run.plugin_override);
}

// Loads the plugin and runs the display loop; false when either failed.
bool show(run_state &run)
{
    switch (load_plugin(run.plugin_value, &run.plugin.info)) {
    case 0:
        break;
    case -1:
        report_error(internal_error, "load_plugin()");
        return false;
    case -3:
        report_error("Could not init the plugin '%s'\n", run.plugin_value);
        return false;
    default:
        report_error("Could not load plugin '%s'\n", run.plugin_value);
        return false;
    }
    print_plugin_info(run.plugin.info);
    if (quit_requested())
        return true;

    switch (main_loop(run.head, run.plugin.info)) {
    case 0:
        return true;
    case MAIN_LOOP_NULL_ARGUMENT:
        report_error(internal_error, "main_loop()");
        break;
    case MAIN_LOOP_OPEN_FAILED:
        report_error("Could not open fifo '%s'\n", run.fifo_value);
        break;
    case MAIN_LOOP_SDL_FAILED:
        report_error("Could not init SDL\n");
        break;
    case MAIN_LOOP_WINDOW_FAILED:
        report_error("Could not create SDL_Surface\n");
        break;
    case MAIN_LOOP_NOT_A_FIFO:
        report_error("The fifo doesn't exist or is not a fifo: \"%s\"\n", run.fifo_value);
        break;
    default:
        report_error("The display loop failed\n");
        break;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // First of all: a plugin that hangs in init_plugin must not outlive
    // SIGTERM. Should this fail, the signals keep their default and still
    // end the run, only not cleanly.
    install_quit_handlers();
    run_state run;
    if (!register_options(run))
        return 1;
    if (scan_command_line(run, argc, argv) == scan_result::finished)
        return 0;
    read_config_file(run);
    apply_command_line(run);
    return show(run) ? 0 : 1;
}
