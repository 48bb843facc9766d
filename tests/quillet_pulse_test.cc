// Live capture from a real PulseAudio server that the test starts itself,
// with a null sink as the default sink and a tone played into it; quillet
// must see the tone's band in the sink's monitor.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;
using namespace std::chrono_literals;

TEST(QuilletPulse, CaptureOfTheDefaultMonitorShowsTheTone)
{
    private_pulse_server server;
    if (!server.installed())
        GTEST_SKIP() << "no pulseaudio binary on PATH, so no server to capture from";
    const std::string pacat = find_program("pacat");
    ASSERT_FALSE(pacat.empty()) << "pacat (pulseaudio-utils) is missing";
    ASSERT_TRUE(server.up()) << "the PulseAudio server did not come up";
    const std::vector<std::string> &client_env = server.client_env();
    scoped_temp_dir dir;

    write_file(dir.file("tone.raw"), s16_bytes(tone(1000, 0.5, 20, 44100)));
    background_process player({pacat, "--playback", "--raw", "--format=s16le", "--rate=44100",
                               "--channels=2", dir.file("tone.raw")},
                              client_env);

    for (const char *pulse : {"--pulse", "--pulse=quillet_test.monitor"}) {
        SCOPED_TRACE(pulse);
        const process_result r = run_process(
            {QUILLET_BIN, pulse, "--duration=1", "-o", dir.file("rec")}, client_env, 15);
        ASSERT_EQ(0, r.status) << r.err;
        const stream_contents got = read_recording(dir.file("rec"));
        EXPECT_TRUE(got.closed);
        ASSERT_EQ(60u, got.frames.size());
        // The tone may start a little late; the second half must show it.
        for (std::size_t i = 30; i < got.frames.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(44100u, got.frames[i].lead);
            ASSERT_EQ(default_band_of(1000), loudest_band(got.frames[i].values, 64));
        }
    }
    EXPECT_TRUE(player.running()) << "the tone ended early";
}

TEST(QuilletPulse, NoServerIsOneClearLine)
{
    scoped_temp_dir dir;
    const process_result r = run_process(
        {QUILLET_BIN, "--pulse", "-o", dir.file("rec")},
        {"PULSE_SERVER=unix:" + dir.file("nothing-here"), "HOME=" + dir.path()}, 15);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("quillet: PulseAudio (@DEFAULT_MONITOR@): Connection refused; is a sound server "
              "(PulseAudio or PipeWire) running?\n",
              r.err);
}

TEST(QuilletPulse, SourcesByNameOrDescription)
{
    private_pulse_server server({"quillet_test:Null Output", "second:Second Null Output"});
    if (!server.installed())
        GTEST_SKIP() << "no pulseaudio binary on PATH";
    ASSERT_TRUE(server.up()) << "the PulseAudio server did not come up";
    scoped_temp_dir dir;

    const process_result listed = run_process({QUILLET_BIN, "--list-sources"}, server.client_env());
    EXPECT_EQ(0, listed.status) << listed.err;
    EXPECT_EQ("* quillet_test.monitor  Monitor of Null Output  [default sink's monitor: what "
              "--pulse records]\n"
              "  second.monitor        Monitor of Second Null Output\n",
              listed.out);

    const std::string both = "\n  quillet_test.monitor (Monitor of Null Output)"
                             "\n  second.monitor (Monitor of Second Null Output)\n";
    const struct { std::string pulse; int status; std::string err; } cases[] = {
        {"--pulse", 0, "quillet: capturing quillet_test.monitor (Monitor of Null Output)\n"},
        {"--pulse=second.monitor", 0, "quillet: capturing second.monitor (Monitor of Second Null Output)\n"},
        {"--pulse=second", 0, "quillet: capturing second.monitor (Monitor of Second Null Output)\n"},
        {"--pulse=SECOND null", 0, "quillet: capturing second.monitor (Monitor of Second Null Output)\n"},
        {"--pulse=null", 1, "quillet: --pulse=null: 2 sources match; name one of them:" + both},
        {"--pulse=nothing", 1,
         "quillet: --pulse=nothing: no source, sink or description matches; the sources are:" + both},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pulse);
        const process_result r = run_process(
            {QUILLET_BIN, c.pulse, "--duration=0.05", "-o", dir.file("rec")}, server.client_env(), 15);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
    }
}

} // namespace
