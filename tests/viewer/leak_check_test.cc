// The viewer under valgrind's memcheck: a whole run and each failing start
// must show no memory error and lose nothing the program allocated.
// tests/valgrind.supp names what SDL and the system libraries keep.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "viewer_home.h"

namespace {

// Not 1: the viewer itself exits with 1 after a failed start.
constexpr int valgrind_error_status = 97;

class LeakCheck : public viewer_home {
protected:
    process_result memcheck(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> argv = {
            "/usr/bin/valgrind", "--quiet", "--error-exitcode=" + std::to_string(valgrind_error_status),
            "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
            "--suppressions=" VALGRIND_SUPPRESSIONS, TRELLION_BIN};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, {}, 120);
    }

    // valgrind's own lines, "==pid== ...", which --quiet keeps to errors.
    static bool has_valgrind_report(const std::string &err)
    {
        return std::regex_search(err, std::regex("(^|\n)==[0-9]+== "));
    }
};

// A configuration file that names the plugin and the FIFO, with a few
// faulty lines, then a few thousand frames of changing sizes and "[CLOSED]".
TEST_F(LeakCheck, WholeRun)
{
    const std::string config = home.file("viewer.conf");
    write_file(config, "# leak check\nfifo_file = \"" + fifo + "\"\nplugin = " FIXTURE_PLUGIN_DIR
                       "recorder.so\nno equals sign\nunknown = 1\n");
    constexpr int frames = 3000;
    std::string stream;
    for (int i = 0; i < frames; ++i)
        stream += frame_bytes(value_run(static_cast<size_t>(i % 700), i), i);
    fifo_writer writer(fifo, {send(stream + closed_record())});

    const process_result r = memcheck({"-c", config});
    EXPECT_TRUE(writer.finished());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_FALSE(has_valgrind_report(r.err)) << r.err;
    const std::string renders = read_file(log);
    EXPECT_EQ(frames, std::count(renders.begin(), renders.end(), '\n'));
}

TEST_F(LeakCheck, FailingStarts)
{
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        const char *want_err; // a part of the report
    } cases[] = {
        {"missing plugin", {"-p", home.file("missing"), "-f", fifo}, "Could not load plugin"},
        {"plugin without init_plugin", {"-p", FIXTURE_PLUGIN_DIR "no_entry.so", "-f", fifo},
         "Could not load plugin"},
        {"init_plugin gives none", {"-p", FIXTURE_PLUGIN_DIR "init_null.so", "-f", fifo},
         "Could not init the plugin"},
        {"missing FIFO", {"-p", FIXTURE_PLUGIN_DIR "full.so", "-f", home.file("missing.fifo")},
         "missing.fifo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const process_result r = memcheck(c.arguments);
        EXPECT_FALSE(r.timed_out);
        EXPECT_NE(valgrind_error_status, r.status) << r.err;
        EXPECT_FALSE(has_valgrind_report(r.err)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.want_err)) << r.err;
    }
}

} // namespace
