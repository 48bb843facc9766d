// The configuration file reader on real files: logical lines, comments,
// substring keys, defaults restored on a failed parse, and every report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config_test_helpers.h"
#include "read_config.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;

// Expected reports; "{file}" stands for the path of the file read.
std::string wrong_format(int line, const std::string &text)
{
    return "ERROR: Config file '{file}', line " + std::to_string(line) + ": '" + text +
           "' wrong line format! Lines should be key = value\n";
}
std::string not_recognised(int line, const std::string &key)
{
    return "ERROR: Config file '{file}', line " + std::to_string(line) +
           ": Option doesn't recognized: '" + key + "'\n";
}
std::string parse_failure(int line, const std::string &what)
{
    return "ERROR: Parsing config file '{file}', line " + std::to_string(line) + ": " + what +
           "  (Please read the manual)\n";
}
const std::string null_pointer =
    "Null pointer error! (This souldn't happer -- Internal error, please report the bug!)";

std::string with_file(std::string text, const std::string &path)
{
    for (size_t at; (at = text.find("{file}")) != std::string::npos;)
        text.replace(at, 6, path);
    return text;
}

struct read_result {
    int result;
    std::string err;
};

read_result read_config(const scoped_temp_dir &dir, const std::string &content,
                        config_option *head)
{
    const std::string path = dir.file("trellion.conf");
    write_file(path, content);
    int result = 99;
    std::string err = capture_stderr([&] { result = parse_config_file(path.c_str(), head); });
    return {result, err};
}

struct reader_case {
    const char *name;
    std::string content;
    std::vector<std::string> reports;
    std::map<std::string, std::string> changed; // the options whose value changes
};

class Reader : public testing::Test {
protected:
    scoped_temp_dir dir;

    void check(const reader_case &c)
    {
        SCOPED_TRACE(c.name);
        typed_registry registry(dir.path());
        std::map<std::string, std::string> want = values_of(registry.head);
        for (const auto &[name, value] : c.changed)
            want[name] = value;
        std::string reports;
        for (const std::string &report : c.reports)
            reports += report;
        const read_result r = read_config(dir, c.content, registry.head);
        EXPECT_EQ(0, r.result);
        EXPECT_EQ(with_file(reports, dir.file("trellion.conf")), r.err);
        EXPECT_EQ(want, values_of(registry.head));
    }
};

TEST_F(Reader, SetsEveryTypeAndSkipsCommentsAndSpaces)
{
    const reader_case cases[] = {
        {"one line of each type",
         "   plugin   =   my plug   # note\n"
         "fifo_file = \"/tmp/x y\"\n"
         "fullscreen = Off\n"
         "bars = 0x10\n"
         "gain = 1.25\n"
         "background = 255,128,0\n",
         {},
         {{"plugin", "my plug"}, {"fifo_file", "/tmp/x y"}, {"fullscreen", "0"}, {"bars", "16"},
          {"gain", "1.25"}, {"background", "255,128,0"}}},
        {"comments, blank lines and an empty value",
         "# heading\n\n    \n  # indented comment\nplugin=\n", {}, {{"plugin", ""}}},
        {"a '#' cuts the value, quotes or not",
         "plugin = a#b\nfifo_file = \"/tmp/a#b\"\n",
         {parse_failure(2, "Invalid value: ' \"/tmp/a'")},
         {{"plugin", "a"}}},
        {"the last line needs no newline", "bars = 5", {}, {{"bars", "5"}}},
        {"a NUL or 0xFF byte ends a line",
         "plugin = a\0plug = x\xff" "bars = 5\n"s,
         {not_recognised(2, "plug")},
         {{"plugin", "a"}, {"bars", "5"}}},
        {"a key holding an option's name sets it; one holding two sets both",
         "my_plugin_name = p\nfifo_file_and_bars = 7\n",
         {},
         {{"plugin", "p"}, {"fifo_file", "7"}, {"bars", "7"}}},
        {"the last line of an option wins", "bars = 1\nbars = 2\n", {}, {{"bars", "2"}}},
        {"a text without a number keeps an in-range value", "bars = many\ngain = much\n", {}, {}},
    };
    for (const reader_case &c : cases)
        check(c);
}

TEST_F(Reader, ReportsEveryFaultyLineAndRestoresDefaults)
{
    const reader_case cases[] = {
        {"line format and unknown keys",
         "plugin\nplugin   # x\nplug = x\n= x\n",
         {wrong_format(1, "plugin"), wrong_format(2, "plugin   "), not_recognised(3, "plug"),
          not_recognised(4, "")},
         {}},
        {"a value of every type that fails to parse",
         "fifo_file = /elsewhere\n"
         "fifo_file = \"/tmp/open\n"
         "fullscreen = yes\n"
         "bars = 65\n"
         "gain = -0.5\n"
         "background = 300,0,0\n",
         {parse_failure(2, "Invalid value: ' \"/tmp/open'"),
          parse_failure(3, "Invalid value: ' yes'"),
          parse_failure(4, "Value out of range: 65 Should be between 1 and 64"),
          parse_failure(5, "Value out of range: -0.500000 Should be between 0.000000 and 2.000000"),
          parse_failure(6, "Value out of range:  300,0,0 Each value should be between 0 and 255")},
         {{"fullscreen", "0"}, {"bars", "16"}, {"gain", "1"}, {"background", "0,0,128"}}},
        {"numbers past 32 bits do not wrap into range",
         "bars = 4294967297\nbackground = 4294967297,0,0\n",
         {parse_failure(1, "Value out of range: 2147483647 Should be between 1 and 64"),
          parse_failure(2, "Value out of range:  4294967297,0,0 Each value should be between "
                           "0 and 255")},
         {{"bars", "16"}, {"background", "0,0,128"}}},
        {"a colour missing a comma",
         "background = 1,2,3\nbackground = 10,20\n",
         {parse_failure(2, null_pointer)},
         {{"background", "0,0,128"}}},
        {"line numbers count blank and comment lines",
         "\n# comment\n\n   \nplug = 1\n", {not_recognised(5, "plug")}, {}},
        {"carriage returns stay",
         "plugin = crlf\r\n\r\nplug = x\r\nfullscreen = on\r\n",
         {wrong_format(2, "\r"), not_recognised(3, "plug"),
          parse_failure(4, "Invalid value: ' on\r'")},
         {{"plugin", "crlf\r"}, {"fullscreen", "0"}}},
        {"tabs are not spaces",
         "\t\n\tplugin\t= \tvalue\nfullscreen =\ttrue\nbars =\t5\n",
         {wrong_format(1, "\t"), parse_failure(3, "Invalid value: '\ttrue'")},
         {{"plugin", "\tvalue"}, {"fullscreen", "0"}, {"bars", "5"}}},
    };
    for (const reader_case &c : cases)
        check(c);
}

// `count` copies of c between head and tail. Appended, not added: gcc 12
// warns of an overlap that cannot happen (-Wrestrict) in a literal plus a
// std::string temporary when it optimises.
std::string run_of(const char *head, size_t count, char c, const char *tail)
{
    return std::string(head).append(count, c).append(tail);
}

TEST_F(Reader, CutsLogicalLinesAfter1023Bytes)
{
    const std::string cut_value(1023 - 9, 'a'); // what fits after "plugin = "
    const reader_case cases[] = {
        {"a 1500-character line is two logical lines",
         run_of("plugin = ", 1491, 'a', "\nplug = x\n"),
         {wrong_format(2, std::string(477, 'a')), not_recognised(3, "plug")},
         {{"plugin", cut_value}}},
        {"a comment running 78 characters past the limit",
         run_of("#", 1022 + 78, 'c', "\nplug = x\n"),
         {wrong_format(2, std::string(78, 'c')), not_recognised(3, "plug")},
         {}},
        {"a line of exactly 1023 characters is followed by an empty one",
         run_of("plugin = ", 1014, 'b', "\nplug = x\n"),
         {not_recognised(3, "plug")},
         {{"plugin", std::string(1014, 'b')}}},
        {"dropped leading spaces count",
         std::string(1023, ' ') + "plugin = z\n", {}, {{"plugin", "z"}}},
        {"a quoted value cut by the limit",
         run_of("plugin = \"", 2000, 'q', "\"\n"),
         {parse_failure(1, run_of("Invalid value: ' \"", 1013, 'q', "'")),
          wrong_format(2, std::string(987, 'q') + "\"")},
         {}},
    };
    for (const reader_case &c : cases)
        check(c);
}

TEST_F(Reader, JudgesAKeptValueWhenTheLineHoldsNoNumber)
{
    typed_registry registry(dir.path());
    registry.bars = 99; // outside 1..64 before the file is read
    const read_result r = read_config(dir, "bars = none\n", registry.head);
    EXPECT_EQ(with_file(parse_failure(1, "Value out of range: 99 Should be between 1 and 64"),
                        dir.file("trellion.conf")),
              r.err);
    EXPECT_EQ(16, registry.bars);
}

TEST_F(Reader, AMissingBoundIsReportedAsTheTypesExtreme)
{
    int32_t count = 0, count_default = 0, count_min = 0, count_max = 10;
    float level = 0, level_default = 0, level_min = 0, level_max = 1;
    const struct { const char *line; bool has_min, has_max; const char *report; } cases[] = {
        {"count = 11", false, true, "11 Should be between -2147483648 and 10"},
        {"count = -1", true, false, "-1 Should be between 0 and 2147483647"},
        {"level = 1.5", false, true, "1.500000 Should be between -inf and 1.000000"},
        {"level = -2", true, false, "-2.000000 Should be between 0.000000 and inf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        owned_registry registry;
        add_config_option(&registry.head, "count", "c", CONFIG_INTEGER, &count, &count_default,
                          c.has_min ? &count_min : nullptr, c.has_max ? &count_max : nullptr);
        add_config_option(&registry.head, "level", "l", CONFIG_FLOAT, &level, &level_default,
                          c.has_min ? &level_min : nullptr, c.has_max ? &level_max : nullptr);
        const read_result r = read_config(dir, std::string(c.line) + "\n", registry.head);
        EXPECT_EQ(with_file(parse_failure(1, std::string("Value out of range: ") + c.report),
                            dir.file("trellion.conf")),
                  r.err);
    }
}

TEST_F(Reader, AnOptionOfUnknownTypeMatchesAndTakesNothing)
{
    int32_t storage = 42;
    owned_registry registry;
    add_config_option(&registry.head, "mystery", "m", static_cast<config_type>(9), &storage,
                      &storage, nullptr, nullptr);
    const read_result r = read_config(dir, "mystery = anything\n", registry.head);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(42, storage);
}

TEST_F(Reader, ResultCodes)
{
    typed_registry registry(dir.path());
    const std::string existing = dir.file("exists.conf");
    write_file(existing, "plugin = never read\n");
    mkdir(dir.file("directory").c_str(), 0700);
    const struct { std::string path; config_option *head; int result; } cases[] = {
        {dir.file("missing.conf"), registry.head, -2},
        {dir.file("directory"), registry.head, -2},
        {"/dev/null", registry.head, -2}, // a device is not read
        {"", registry.head, -2},
        {existing, nullptr, -1}, // an empty registry: the file is not read
        {dir.file("missing.conf"), nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string err =
            capture_stderr([&] { EXPECT_EQ(c.result, parse_config_file(c.path.c_str(), c.head)); });
        EXPECT_EQ("", err);
    }
    EXPECT_EQ(-1, parse_config_file(nullptr, registry.head));
    EXPECT_STREQ("stavelet", registry.plugin_value);

    FILE *empty = std::tmpfile();
    EXPECT_EQ(-1, parse_config_stream(nullptr, "x", registry.head));
    EXPECT_EQ(-1, parse_config_stream(empty, nullptr, registry.head));
    EXPECT_EQ(-1, parse_config_stream(empty, "x", nullptr));
    EXPECT_EQ(0, parse_config_stream(empty, "x", registry.head));
    std::fclose(empty);
}

TEST_F(Reader, StreamReportsUnderTheGivenName)
{
    typed_registry registry(dir.path());
    const std::string content("bars = 3\nplug = 1\n");
    FILE *stream = fmemopen(const_cast<char *>(content.data()), content.size(), "r");
    ASSERT_NE(nullptr, stream);
    const std::string err = capture_stderr(
        [&] { EXPECT_EQ(0, parse_config_stream(stream, "<memory>", registry.head)); });
    std::fclose(stream);
    EXPECT_EQ(with_file(not_recognised(2, "plug"), "<memory>"), err);
    EXPECT_EQ(3, registry.bars);
}

// The viewer given a configuration path that is no regular file. The plugin
// it then fails to load tells what the file set.
TEST(ReaderPaths, DevicesAreRefusedFifosAndPipesAreRead)
{
    scoped_temp_dir home;
    const std::string from_file = FIXTURE_PLUGIN_DIR "set_by_the_file";
    const std::string content = "plugin = " + from_file + "\n";
    const std::vector<std::string> env = {"HOME=" + home.path()};
    const auto failed_load = [](const std::string &plugin) {
        return "ERROR: Could not load plugin '" + plugin + "'\n";
    };

    {
        SCOPED_TRACE("a device that never ends");
        const std::string other = FIXTURE_PLUGIN_DIR "given";
        const process_result r = run_process({TRELLION_BIN, "-c", "/dev/zero", "-p", other}, env, 10);
        EXPECT_FALSE(r.timed_out);
        EXPECT_TRUE(r.err.starts_with("ERROR: The config file doesn't exist: \"/dev/zero\"\n"))
            << r.err;
        EXPECT_TRUE(r.err.ends_with(failed_load(other))) << r.err;
        EXPECT_EQ(1, r.status);
    }
    {
        SCOPED_TRACE("a FIFO");
        const std::string fifo = home.file("fifo.conf");
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY); // waits for the viewer
            ASSERT_EQ(ssize_t(content.size()), write(fd, content.data(), content.size()));
            close(fd);
        });
        const process_result r = run_process({TRELLION_BIN, "-c", fifo}, env, 10);
        // A viewer that never opened the FIFO leaves the writer waiting.
        const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        close(release);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(std::string::npos, r.err.find("config file")) << r.err;
        EXPECT_TRUE(r.err.ends_with(failed_load(from_file))) << r.err;
    }
    {
        SCOPED_TRACE("process substitution");
        const process_result r = run_process(
            {"/bin/bash", "-c", "exec \"$0\" -c <(printf '%s' \"$1\")", TRELLION_BIN, content},
            env, 10);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(std::string::npos, r.err.find("config file")) << r.err;
        EXPECT_TRUE(r.err.ends_with(failed_load(from_file))) << r.err;
    }
}

} // namespace
