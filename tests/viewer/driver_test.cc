// The driver run as a process: command line, stages, messages, exit status.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin.h"
#include "test_support.h"

namespace {

const std::string usage_for(const std::string &program)
{
    return "\nUsage:\n\n      " + program + " [options]\n\n   Options:\n"
           "      -c, --config=CONFIG_FILE   Path to the config file\n"
           "      -f, --fifo=FIFO_FILE       Path to the quillet FIFO\n"
           "      -p, --plugin=PLUGIN        Path or just the name of the plugin to use\n"
           "      --dump_config              Dump default configuration to stdout\n\n";
}

// A run that asks for a plugin: the configuration file (none: no file), the
// arguments, and the plugin's name the loader is to be asked for.
struct plugin_case {
    const char *file;
    std::vector<std::string> args;
    const char *want;
};

class Driver : public testing::Test {
protected:
    scoped_temp_dir home;

    process_result run(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        args.insert(args.begin(), TRELLION_BIN);
        env.insert(env.begin(), "HOME=" + home.path());
        return run_process(args, env);
    }
    std::string missing_config_line() const
    {
        return "ERROR: The config file doesn't exist: \"" + home.file("trellion.conf") + "\"\n";
    }
    // Runs each case and checks, through the loader's failure report, which
    // plugin it asked for.
    void expect_plugins_asked_for(const std::vector<plugin_case> &cases);
};

bool has_line(const std::string &text, const std::string &line)
{
    return ("\n" + text).find("\n" + line) != std::string::npos;
}

TEST_F(Driver, HelpPrintsUsageAndTouchesNothingElse)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"--help"}, {"--he"}, {"-h", "-c", "x"}, {"-c", "x", "-h"},
        {"-p", "nowhere", "-h", "--dump_config"},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const process_result r = run(args);
        EXPECT_EQ(usage_for(TRELLION_BIN), r.out);
        EXPECT_EQ("", r.err); // no config file, plugin or window was touched
        EXPECT_EQ(0, r.status);
    }
}

TEST_F(Driver, DumpShowsBuiltInDefaultsWhateverPrecedesIt)
{
    write_file(home.file("trellion.conf"), "plugin = from_file\n");
    const process_result r = run({"-p", "foo", "--dump_config", "-h"});
    EXPECT_NE(std::string::npos, r.out.find("plugin=\"stavelet\"")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("fifo_file=\"" + home.path() + "/.mplayer/quillet.fifo\""));
    EXPECT_EQ(std::string::npos, r.out.find("Usage"));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
}

void Driver::expect_plugins_asked_for(const std::vector<plugin_case> &cases)
{
    const std::string conf = home.file("trellion.conf");
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        if (c.file)
            write_file(conf, c.file);
        else
            unlink(conf.c_str());
        const process_result r = run(c.args);
        EXPECT_TRUE(has_line(r.err, std::string("ERROR: Could not load plugin '") + c.want + "'"))
            << r.err;
        EXPECT_EQ(c.file == nullptr, has_line(r.err, missing_config_line())) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, r.status);
    }
}

TEST_F(Driver, PluginPrecedenceDefaultThenFileThenCommandLine)
{
    const std::string other_conf = home.file("other.conf");
    write_file(other_conf, "plugin = from_other_file\n");
    expect_plugins_asked_for({
        {"plugin = from_file\n", {}, "from_file"},
        {"plugin = from_file\n", {"-p", "from_cli"}, "from_cli"},
        {"plugin = from_file\n", {"-p", ""}, "from_file"},
        {nullptr, {"--plug=foo"}, "foo"},
        {nullptr, {"--plugin", "bar"}, "bar"},
        {nullptr, {"-p", "a", "-p", "b"}, "b"},
        {nullptr, {"-pglued"}, "glued"},
        {"plugin = from_file\n", {"-c", other_conf}, "from_other_file"},
        {"plugin = from_file\n", {"--config=" + other_conf, "-p", "x", "ignored", "words"}, "x"},
    });
}

TEST_F(Driver, DefaultPluginIsStavelet)
{
    if (access(PLUGIN_DIR "stavelet.so", F_OK) == 0)
        GTEST_SKIP() << "an installed " PLUGIN_DIR "stavelet.so would load";
    expect_plugins_asked_for({
        {nullptr, {}, "stavelet"},
        {nullptr, {"-p", ""}, "stavelet"},
    });
}

TEST_F(Driver, EmptyConfigArgumentNamesTheEmptyPath)
{
    const process_result r = run({"-c", "", "-p", FIXTURE_PLUGIN_DIR "nowhere"});
    EXPECT_TRUE(r.err.starts_with("ERROR: The config file doesn't exist: \"\"\n")) << r.err;
}

TEST_F(Driver, PluginInformationBlock)
{
    const struct { const char *plugin, *want; } cases[] = {
        {FIXTURE_PLUGIN_DIR "full.so",
         "Plugin Info:\n   Name.......: Full fixture\n   Description: Fills every text\n"
         "   Version....: 1.2.3\n   Author.....: The trellion tests\n"
         "   URL........: https://example.invalid/full\n"},
        {FIXTURE_PLUGIN_DIR "no_texts",
         "Plugin Info:\n   Name.......: <Not Avaiable>\n   Description: <Not Avaiable>\n"
         "   Version....: <Not Avaiable>\n   Author.....: <Not Avaiable>\n"
         "   URL........: <Not Avaiable>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plugin);
        const process_result r = run({"-p", c.plugin, "-f", home.file("no.fifo")});
        EXPECT_EQ(c.want, r.out);
    }
}

TEST_F(Driver, FailuresAreReportedAndExitWithStatusOne)
{
    const std::string missing_fifo = home.file("missing.fifo");
    const struct { std::vector<std::string> args; std::string line; } cases[] = {
        {{"-p", FIXTURE_PLUGIN_DIR "init_null"},
         "ERROR: Could not init the plugin '" FIXTURE_PLUGIN_DIR "init_null'\n"},
        {{"-p", FIXTURE_PLUGIN_DIR "no_entry.so"},
         "ERROR: Could not load plugin '" FIXTURE_PLUGIN_DIR "no_entry.so'\n"},
        {{"-p", FIXTURE_PLUGIN_DIR "full", "-f", "a", "-f", missing_fifo},
         "ERROR: The fifo doesn't exist or is not a fifo: \"" + missing_fifo + "\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const process_result r = run(c.args);
        EXPECT_TRUE(has_line(r.err, c.line)) << r.err;
        EXPECT_TRUE(r.err.ends_with(c.line)) << r.err;
        EXPECT_EQ(1, r.status);
    }
}

TEST_F(Driver, UnknownOptionsAndMissingArgumentsAreDiagnosedAndTheRunGoesOn)
{
    const process_result r = run({"--bogus", "-x", "-p", FIXTURE_PLUGIN_DIR "nowhere", "-c"});
    EXPECT_NE(std::string::npos, r.err.find("unrecognized option '--bogus'")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("invalid option -- 'x'"));
    EXPECT_NE(std::string::npos, r.err.find("option requires an argument -- 'c'"));
    EXPECT_TRUE(has_line(r.err, "ERROR: Could not load plugin '" FIXTURE_PLUGIN_DIR "nowhere'"));
}

TEST_F(Driver, LongTextIsCutTo1023Characters)
{
    const std::string name(1500, 'p');
    const process_result r = run({"-p", name});
    EXPECT_TRUE(has_line(r.err, "ERROR: Could not load plugin '" + name.substr(0, 1023) + "'\n"))
        << r.err.substr(0, 200);
    EXPECT_EQ(1, r.status);
}

TEST_F(Driver, DefaultPathsWithoutHomeComeFromThePasswordDatabase)
{
    const passwd *entry = getpwuid(getuid());
    ASSERT_NE(nullptr, entry);
    for (const char *home_setting : {"HOME", "HOME="}) {
        SCOPED_TRACE(home_setting);
        const process_result r = run_process({TRELLION_BIN, "--dump_config"}, {home_setting});
        EXPECT_NE(std::string::npos,
                  r.out.find(std::string("fifo_file=\"") + entry->pw_dir + "/.mplayer/quillet.fifo\""))
            << r.out;
    }
}

} // namespace
