// Live capture from a real PulseAudio server that the test starts itself,
// with a null sink as the default sink and tones played into it: quillet
// must see the tone's band in the sink's monitor, and after a stall of its
// reader show the newest sound instead of a backlog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pulse_server.h"
#include "quillet_test_support.h"
#include "test_support.h"

namespace {

using namespace quillet_test;
using namespace std::chrono_literals;

// Each test gets a server of its own in a scratch folder.
class QuilletPulse : public testing::Test {
protected:
    void SetUp() override
    {
        if (server.missing_binary())
            GTEST_SKIP() << server.problem();
        ASSERT_EQ("", server.problem());
    }

    scoped_temp_dir dir;
    private_pulse_server server{dir.path()};
};

TEST_F(QuilletPulse, CaptureOfTheDefaultMonitorShowsTheTone)
{
    write_file(dir.file("tone.raw"), s16_bytes(tone(1000, 0.5, 20, 44100)));
    const auto player = server.play(dir.file("tone.raw"));
    for (const char *pulse : {"--pulse", "--pulse=trellion_test.monitor"}) {
        SCOPED_TRACE(pulse);
        const process_result r = run_process(
            {QUILLET_BIN, pulse, "--duration=1", "-o", dir.file("rec")}, server.client_env(), 15);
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

TEST_F(QuilletPulse, StalledReaderFindsOneOldFrameThenTheNewestAudio)
{
    write_file(dir.file("low.raw"), s16_bytes(tone(440, 0.5, 20, 44100)));
    write_file(dir.file("high.raw"), s16_bytes(tone(5000, 0.5, 20, 44100)));
    auto player = server.play(dir.file("low.raw"));
    const std::string fifo = dir.file("q.fifo");
    background_process quillet({QUILLET_BIN, "--pulse", "-f", fifo}, server.client_env(),
                               dir.file("quillet.log"));
    const int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0) << read_file(dir.file("quillet.log"));
    // The player takes a moment to start.
    stream_contents before;
    for (int i = 0; i < 300; ++i) {
        before = read_stream(reader, 1);
        ASSERT_EQ(1u, before.frames.size()) << before.error;
        if (loudest_band(before.frames[0].values, 64) == default_band_of(440))
            break;
    }
    ASSERT_EQ(default_band_of(440), loudest_band(before.frames[0].values, 64));

    // The sound changes while the reader looks away.
    const after_stall back = stall_reader(reader, 1500ms, [&] {
        player = nullptr;
        player = server.play(dir.file("high.raw"));
    }, 4);
    EXPECT_LE(back.waiting_bytes, static_cast<int>(before.frames[0].bytes.size()));
    ASSERT_EQ(4u, back.frames.size());
    for (std::size_t i = 1; i < back.frames.size(); ++i)
        EXPECT_EQ(default_band_of(5000), loudest_band(back.frames[i].values, 64)) << "frame " << i;
    close(reader);
    EXPECT_EQ(0, quillet.stop());
}

TEST_F(QuilletPulse, ReaderThatComesLateSeesTheNewestAudio)
{
    // quillet captures for two seconds of one tone before a reader comes,
    // which then must see the tone that plays now.
    write_file(dir.file("low.raw"), s16_bytes(tone(440, 0.5, 20, 44100)));
    write_file(dir.file("high.raw"), s16_bytes(tone(5000, 0.5, 20, 44100)));
    auto player = server.play(dir.file("low.raw"));
    const std::string fifo = dir.file("q.fifo");
    background_process quillet({QUILLET_BIN, "--pulse", "-f", fifo}, server.client_env(),
                               dir.file("quillet.log"));
    std::this_thread::sleep_for(2s);
    player = nullptr;
    player = server.play(dir.file("high.raw"));
    std::this_thread::sleep_for(300ms);
    const int reader = open_fifo_reader(fifo);
    ASSERT_GE(reader, 0) << read_file(dir.file("quillet.log"));
    const stream_contents got = read_stream(reader, 8);
    ASSERT_EQ(8u, got.frames.size()) << got.error;
    for (std::size_t i = 2; i < got.frames.size(); ++i)
        EXPECT_EQ(default_band_of(5000), loudest_band(got.frames[i].values, 64)) << "frame " << i;
    close(reader);
    EXPECT_EQ(0, quillet.stop());
}

TEST(QuilletPulseMissing, NoServerIsOneClearLine)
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

TEST(QuilletPulseSources, ByNameOrDescription)
{
    scoped_temp_dir dir;
    const private_pulse_server server(dir.path(), {"second:Second Null Output"});
    if (server.missing_binary())
        GTEST_SKIP() << server.problem();
    ASSERT_EQ("", server.problem());

    const process_result listed = run_process({QUILLET_BIN, "--list-sources"}, server.client_env());
    EXPECT_EQ(0, listed.status) << listed.err;
    EXPECT_EQ("trellion_test.monitor  Monitor of Null Output  [default sink's monitor: what "
              "--pulse records]\n"
              "second.monitor         Monitor of Second Null Output\n",
              listed.out);

    const std::string both = "\n  second.monitor (Monitor of Second Null Output)"
                             "\n  trellion_test.monitor (Monitor of Null Output)\n";
    const std::string second = "quillet: capturing second.monitor (Monitor of Second Null Output)\n";
    const struct { std::string pulse; int status; std::string err; } cases[] = {
        {"--pulse", 0, "quillet: capturing trellion_test.monitor (Monitor of Null Output)\n"},
        {"--pulse=second.monitor", 0, second}, // a source
        {"--pulse=second", 0, second},         // a sink: its monitor
        {"--pulse=SECOND null", 0, second},    // part of a description, in any case
        {"--pulse=null", 1, "quillet: --pulse=null: 2 sources match; name one of them:" + both},
        {"--pulse=nothing", 1,
         "quillet: --pulse=nothing: no source, sink or description matches; the sources are:"
         "\n  trellion_test.monitor (Monitor of Null Output)"
         "\n  second.monitor (Monitor of Second Null Output)\n"},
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
