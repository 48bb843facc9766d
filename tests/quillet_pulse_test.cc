// Live capture from a real PulseAudio server that the test starts itself,
// with a null sink as the default sink and a tone played into it; quillet
// must see the tone's band in the sink's monitor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulse_server.h"
#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;

TEST(QuilletPulse, CaptureOfTheDefaultMonitorShowsTheTone)
{
    scoped_temp_dir dir;
    const private_pulse_server server(dir.path());
    if (server.missing_binary())
        GTEST_SKIP() << server.problem();
    ASSERT_EQ("", server.problem());
    const std::vector<std::string> &client_env = server.client_env();

    write_file(dir.file("tone.raw"), s16_bytes(tone(1000, 0.5, 20, 44100)));
    const auto player = server.play(dir.file("tone.raw"));

    for (const char *pulse : {"--pulse", "--pulse=trellion_test.monitor"}) {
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
    EXPECT_TRUE(player->running()) << "the tone ended early";
}

TEST(QuilletPulse, NoServerIsOneClearLine)
{
    scoped_temp_dir dir;
    const process_result r = run_process(
        {QUILLET_BIN, "--pulse", "-o", dir.file("rec")},
        {"PULSE_SERVER=unix:" + dir.file("nothing-here"), "HOME=" + dir.path()}, 15);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.err.find("quillet: PulseAudio (@DEFAULT_MONITOR@): ")) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
}

} // namespace
