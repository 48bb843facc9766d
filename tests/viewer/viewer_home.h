// The viewer as a real process in a temporary home of its own: the recorder
// plugin, which logs every render call, an empty configuration file, and the
// FIFO at its default place, so that a run that reaches the FIFO without -f
// shows that the built-in default path was used. Runs get SDL's dummy video
// driver unless a test asks for another, inside CTest or not.
#ifndef TRELLION_VIEWER_HOME_H
#define TRELLION_VIEWER_HOME_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "stream_script.h"
#include "test_support.h"

class viewer_home : public testing::Test {
protected:
    scoped_temp_dir home;
    const std::string fifo = home.file(".mplayer/quillet.fifo");
    const std::string log = home.file("renders.log");
    const std::string recorder = FIXTURE_PLUGIN_DIR "recorder.so";

    void SetUp() override
    {
        ASSERT_EQ(0, mkdir(home.file(".mplayer").c_str(), 0700));
        ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
        write_file(home.file("trellion.conf"), ""); // no report of a missing file
    }

    // What every run gets, then `extra` ("NAME=value" sets, "NAME" removes).
    std::vector<std::string> environment(const std::vector<std::string> &extra = {}) const
    {
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "HOME=" + home.path(),
                                        "RECORDER_LOG=" + log};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // The viewer's command line with the recorder plugin, then `arguments`.
    std::vector<std::string> viewer_argv(const std::vector<std::string> &arguments = {}) const
    {
        std::vector<std::string> argv = {TRELLION_BIN, "-p", recorder};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    // Runs argv (the viewer, or a program that runs it) in the home.
    process_result run(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env = {}, double timeout_seconds = 60) const
    {
        return run_process(argv, environment(env), timeout_seconds);
    }

    // Runs argv while a writer plays the script into the FIFO.
    process_result run_with_script(std::vector<stream_step> script,
                                   const std::vector<std::string> &argv,
                                   const std::vector<std::string> &env = {},
                                   double timeout_seconds = 60) const
    {
        fifo_writer writer(fifo, std::move(script));
        process_result result = run(argv, env, timeout_seconds);
        EXPECT_TRUE(writer.finished());
        return result;
    }

    std::string renders() const { return read_file(log); }

    static std::string reading_line(const std::string &path)
    {
        return "Reading data from quillet through fifo: '" + path + "'\n";
    }
};

#endif
