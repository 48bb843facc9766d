// The configuration dump: its exact text, and reading it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "config_test_helpers.h"
#include "read_config.h"
#include "test_support.h"

namespace {

std::string dump_of(config_option *head)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    print_config_options(stream, head);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

const char masked_header[] = "# trellion configuration file  --- <date>\n";

// The dump with its date replaced by "<date>"; fails when the header does
// not hold a date in ctime's form.
std::string masked(const std::string &dump)
{
    static const std::regex header(
        "# trellion configuration file  --- "
        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(dump, match, header, std::regex_constants::match_continuous))
        << dump;
    return masked_header + dump.substr(match.length());
}

// Compares with tests/golden/<name>; UPDATE_GOLDEN=1 rewrites the file instead.
void expect_golden(const std::string &name, const std::string &text)
{
    const std::string path = SOURCE_DIR "tests/golden/" + name;
    if (std::getenv("UPDATE_GOLDEN"))
        write_file(path, text);
    EXPECT_EQ(read_file(path), text) << "golden file " << path;
}

// One option of each type; depth has only a maximum, scale no bounds.
struct every_type_registry : owned_registry {
    char plugin[TEXT_BUFFER_SIZE] = "bars";
    char plugin_default[TEXT_BUFFER_SIZE] = "stavelet";
    int32_t fullscreen = 1, fullscreen_default = 0;
    int32_t bars = 12, bars_default = 16, bars_min = 1, bars_max = 64;
    int32_t depth = -3, depth_default = 0, depth_max = 10;
    float gain = 0.25f, gain_default = 1.0f, gain_min = 0.0f, gain_max = 2.0f;
    float scale = -1.5f, scale_default = 1.0f;
    int32_t background = 0xFF8000, background_default = 0x000080;

    every_type_registry()
    {
        add_config_option(&head, "plugin", "Plugin to use", CONFIG_STRING, plugin,
                          plugin_default, nullptr, nullptr);
        add_config_option(&head, "fullscreen", "Start in full screen", CONFIG_BOOLEAN,
                          &fullscreen, &fullscreen_default, nullptr, nullptr);
        add_config_option(&head, "bars", "Number of bars", CONFIG_INTEGER, &bars, &bars_default,
                          &bars_min, &bars_max);
        add_config_option(&head, "depth", "Depth", CONFIG_INTEGER, &depth, &depth_default,
                          nullptr, &depth_max);
        add_config_option(&head, "gain", "Amplification", CONFIG_FLOAT, &gain, &gain_default,
                          &gain_min, &gain_max);
        add_config_option(&head, "scale", "Scale", CONFIG_FLOAT, &scale, &scale_default, nullptr,
                          nullptr);
        add_config_option(&head, "background", "Background colour", CONFIG_COLOR, &background,
                          &background_default, nullptr, nullptr);
    }
};

struct read_result {
    int result;
    std::string err;
};

read_result read_back(const scoped_temp_dir &dir, const std::string &dump, config_option *head)
{
    const std::string path = dir.file("dump.conf");
    write_file(path, dump);
    int result = 99;
    const std::string err = capture_stderr([&] { result = parse_config_file(path.c_str(), head); });
    return {result, err};
}

TEST(Dump, EveryTypeMatchesTheGoldenText)
{
    every_type_registry registry;
    expect_golden("every_type.conf", masked(dump_of(registry.head)));
}

TEST(Dump, EmptyRegistryAndUnknownType)
{
    EXPECT_EQ(std::string(masked_header) + "\n", masked(dump_of(nullptr)));

    owned_registry registry;
    int32_t storage = 0;
    add_config_option(&registry.head, "odd", "An odd one", static_cast<config_type>(9), &storage,
                      &storage, nullptr, nullptr);
    EXPECT_EQ(std::string(masked_header) +
                  "\n# odd: An odd one. odd=# ERROR GENERATING THIS FILE: Option 'odd', "
                  "type='9'. Please report this bug!\n\n",
              masked(dump_of(registry.head)));
}

TEST(Dump, ReadsBackToTheValuesShown)
{
    scoped_temp_dir dir;
    every_type_registry dumped;
    const std::string dump = dump_of(dumped.head);

    every_type_registry reread;
    std::snprintf(reread.plugin, sizeof reread.plugin, "other");
    reread.fullscreen = 0;
    reread.bars = 2;
    reread.depth = 5;
    reread.gain = 2;
    reread.scale = 7;
    reread.background = 1;
    const read_result r = read_back(dir, dump, reread.head);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(values_of(dumped.head), values_of(reread.head));
    EXPECT_EQ(masked(dump), masked(dump_of(reread.head)));
}

TEST(Dump, TheViewersDumpReadsBackWithNoReport)
{
    scoped_temp_dir home;
    const process_result run = run_process({TRELLION_BIN, "--dump_config"}, {"HOME=" + home.path()});
    ASSERT_EQ(0, run.status);
    EXPECT_EQ("", run.err);

    viewer_registry registry(home.path());
    std::snprintf(registry.plugin_value, sizeof registry.plugin_value, "before");
    std::snprintf(registry.fifo_value, sizeof registry.fifo_value, "before");
    const read_result r = read_back(home, run.out, registry.head);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ("", r.err);
    EXPECT_STREQ("stavelet", registry.plugin_value);
    EXPECT_EQ(home.path() + "/.mplayer/quillet.fifo", registry.fifo_value);
}

TEST(Dump, WhatDoesNotReadBack)
{
    scoped_temp_dir dir;
    {
        // Keys match by substring: the line of ab sets a too, and comes last.
        char ab[TEXT_BUFFER_SIZE] = "y", a[TEXT_BUFFER_SIZE] = "x", none[TEXT_BUFFER_SIZE] = "";
        owned_registry registry;
        add_config_option(&registry.head, "ab", "b", CONFIG_STRING, ab, none, nullptr, nullptr);
        add_config_option(&registry.head, "a", "a", CONFIG_STRING, a, none, nullptr, nullptr);
        const read_result r = read_back(dir, dump_of(registry.head), registry.head);
        EXPECT_EQ("", r.err);
        EXPECT_STREQ("y", a);
        EXPECT_STREQ("y", ab);
    }
    {
        // A '#' cuts the value inside its quotes, which are then left open.
        char text[TEXT_BUFFER_SIZE] = "a#b", fallback[TEXT_BUFFER_SIZE] = "d";
        owned_registry registry;
        add_config_option(&registry.head, "text", "t", CONFIG_STRING, text, fallback, nullptr,
                          nullptr);
        const read_result r = read_back(dir, dump_of(registry.head), registry.head);
        EXPECT_EQ("ERROR: Parsing config file '" + dir.file("dump.conf") +
                      "', line 4: Invalid value: '\"a'  (Please read the manual)\n",
                  r.err);
        EXPECT_STREQ("d", text);
    }
}

} // namespace
