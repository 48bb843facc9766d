// trellion-live as a user starts it from the menu, under Xvfb and with a
// PulseAudio server of the test's own: a tone played into the server's null
// sink must show as stavelet's bars in the window, with the tone's band the
// tallest, and closing the window must end quillet as well as the viewer.
// When quillet cannot start, the viewer goes and quillet's message stays.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "close_request.h"
#include "pulse_server.h"
#include "quillet_test_support.h"
#include "screenshot.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id of the child of `parent` whose command name is `name`, or -1.
pid_t child_named(pid_t parent, const std::string &name)
{
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        pid_t pid = 0, ppid = 0;
        std::string comm;
        char state = 0;
        if (stat >> pid >> comm >> state >> ppid && ppid == parent && comm == "(" + name + ")")
            return pid;
    }
    return -1;
}

TEST(TrellionLive, ShowsWhatTheMachinePlaysAndClosingTheWindowEndsQuillet)
{
    scoped_temp_dir dir;
    const private_pulse_server pulse(dir.path());
    if (pulse.missing_binary())
        GTEST_SKIP() << pulse.problem();
    ASSERT_EQ("", pulse.problem());
    virtual_display display(dir.file("xvfb.log"), "800x600x24");
    ASSERT_FALSE(display.name().empty()) << read_file(dir.file("xvfb.log"));

    write_file(dir.file("tone.raw"), quillet_test::s16_bytes(quillet_test::tone(1000, 0.5, 60, 44100)));
    const auto player = pulse.play(dir.file("tone.raw"));

    // The user's settings name the build's stavelet; the FIFO is trellion-live's own.
    write_file(dir.file("trellion.conf"), "plugin = " STAVELET_SO "\n");
    const std::string runtime = dir.file("runtime");
    ASSERT_EQ(0, mkdir(runtime.c_str(), 0700));
    std::vector<std::string> env = pulse.client_env();
    env.insert(env.end(), {"HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + runtime,
                           "DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11"});
    background_process live({TRELLION_LIVE}, env, dir.file("live.log"));

    pid_t quillet = -1, viewer = -1;
    for (int i = 0; i < 100 && (quillet < 0 || viewer < 0); ++i) {
        std::this_thread::sleep_for(50ms);
        quillet = child_named(live.pid(), "quillet");
        viewer = child_named(live.pid(), "trellion");
    }
    ASSERT_GT(quillet, 0) << read_file(dir.file("live.log"));
    ASSERT_GT(viewer, 0) << read_file(dir.file("live.log"));
    const process_result found =
        run_process({"/usr/bin/env", "xdotool", "search", "--sync", "--pid", std::to_string(viewer)},
                    {"DISPLAY=" + display.name()}, 10);
    ASSERT_EQ(0, found.status) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));

    const int tone_band = quillet_test::default_band_of(1000);
    bars_found bars;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        std::this_thread::sleep_for(300ms);
        bars = find_bars(take_screenshot(display.name(), dir.file("shot.ppm")));
    } while (!(is_one_channel_or_mirror(bars.bars) &&
               std::abs(band_of(bars.bars, loudest(bars.bars)) - tone_band) <= 1) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(is_one_channel_or_mirror(bars.bars))
        << bars.bars.size() << " bars\n" << read_file(dir.file("live.log"));
    EXPECT_NEAR(tone_band, band_of(bars.bars, loudest(bars.bars)), 1);
    EXPECT_GT(bars.bars[loudest(bars.bars)].height, 600 / 4);

    ASSERT_TRUE(send_close_request(display.name(), window));
    EXPECT_EQ(0, live.wait_for_exit(5s)) << read_file(dir.file("live.log"));
    EXPECT_NE(0, kill(quillet, 0)) << "quillet outlived the window";
    EXPECT_NE(0, kill(viewer, 0)) << "the viewer outlived its window";
    EXPECT_TRUE(fs::is_empty(runtime)) << "the private FIFO folder was left behind";
}

TEST(TrellionLive, QuilletFailingEndsTheViewerWithQuilletsMessage)
{
    scoped_temp_dir dir;
    write_file(dir.file("trellion.conf"), "plugin = " STAVELET_SO "\n");
    const process_result r = run_process(
        {TRELLION_LIVE}, {"PULSE_SERVER=unix:" + dir.file("no-server"), "HOME=" + dir.path(),
                          "XDG_RUNTIME_DIR=" + dir.path(), "SDL_VIDEODRIVER=dummy"},
        10);
    EXPECT_FALSE(r.timed_out) << "the viewer stayed after quillet failed";
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("quillet: PulseAudio (@DEFAULT_MONITOR@): ")) << r.err;
    // Only the configuration file is left: the private FIFO folder is gone.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

} // namespace
