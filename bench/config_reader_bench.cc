// Reads generated configuration files of 100,000 and 1,000,000 lines and
// prints lines per second; equal rates show the reader stays linear.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "read_config.h"

namespace {

struct registry {
    char fifo[TEXT_BUFFER_SIZE] = "", fifo_default[TEXT_BUFFER_SIZE] = "/tmp/quillet.fifo";
    char plugin[TEXT_BUFFER_SIZE] = "", plugin_default[TEXT_BUFFER_SIZE] = "stavelet";
    int32_t fullscreen = 0, fullscreen_default = 0;
    int32_t bars = 16, bars_default = 16, bars_min = 1, bars_max = 64;
    float gain = 1, gain_default = 1, gain_min = 0, gain_max = 2;
    int32_t background = 0, background_default = 0;
    config_option *head = nullptr;

    registry()
    {
        add_config_option(&head, "fifo_file", "FIFO", CONFIG_STRING, fifo, fifo_default, nullptr, nullptr);
        add_config_option(&head, "plugin", "Plugin", CONFIG_STRING, plugin, plugin_default, nullptr, nullptr);
        add_config_option(&head, "fullscreen", "Full screen", CONFIG_BOOLEAN, &fullscreen,
                          &fullscreen_default, nullptr, nullptr);
        add_config_option(&head, "bars", "Bars", CONFIG_INTEGER, &bars, &bars_default, &bars_min, &bars_max);
        add_config_option(&head, "gain", "Gain", CONFIG_FLOAT, &gain, &gain_default, &gain_min, &gain_max);
        add_config_option(&head, "background", "Background", CONFIG_COLOR, &background,
                          &background_default, nullptr, nullptr);
    }
    ~registry() { free_config_option_list(&head); }
};

// A file of `lines` valid lines: assignments of every type, comments and
// blank lines, as a hand-written file would hold them.
bool write_config(const std::string &path, long lines)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (long i = 0; i < lines; ++i) {
        switch (i % 8) {
        case 0: std::fprintf(file, "# setting group %ld\n", i); break;
        case 1: std::fprintf(file, "plugin = \"plugin_%ld\"   # which one\n", i); break;
        case 2: std::fprintf(file, "fifo_file = /tmp/fifo/%ld\n", i); break;
        case 3: std::fprintf(file, "fullscreen = %s\n", i % 16 == 3 ? "on" : "off"); break;
        case 4: std::fprintf(file, "   bars = %ld\n", 1 + i % 64); break;
        case 5: std::fprintf(file, "gain = %.3f\n", double(i % 2000) / 1000.0); break;
        case 6: std::fprintf(file, "background = %ld,%ld,%ld\n", i % 256, (i / 3) % 256, (i / 7) % 256); break;
        default: std::fputs("\n", file); break;
        }
    }
    return std::fclose(file) == 0;
}

// Best of several runs, in seconds.
double best_read_time(const std::string &path)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        registry options;
        const auto start = std::chrono::steady_clock::now();
        if (parse_config_file(path.c_str(), options.head) != 0) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            std::exit(1);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best)
            best = took.count();
    }
    return best;
}

} // namespace

int main()
{
    const char *base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/trellion-bench-XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = dir + "/bench.conf";
    int status = 0;
    for (const long lines : {100000L, 1000000L}) {
        if (!write_config(path, lines)) {
            std::perror(path.c_str());
            status = 1;
            break;
        }
        const double seconds = best_read_time(path);
        std::printf("config reader: %ld lines in %.2f ms, %.0f lines/s\n", lines, seconds * 1e3,
                    double(lines) / seconds);
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
    return status;
}
