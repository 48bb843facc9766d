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

// The first place on PATH where `name` is executable, or "".
std::string find_program(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

TEST(QuilletPulse, CaptureOfTheDefaultMonitorShowsTheTone)
{
    const std::string pulseaudio = find_program("pulseaudio");
    if (pulseaudio.empty())
        GTEST_SKIP() << "no pulseaudio binary on PATH, so no server to capture from";
    const std::string pacat = find_program("pacat"), pactl = find_program("pactl");
    ASSERT_FALSE(pacat.empty()) << "pacat (pulseaudio-utils) is missing";
    ASSERT_FALSE(pactl.empty()) << "pactl (pulseaudio-utils) is missing";

    scoped_temp_dir dir;
    for (const char *sub : {"/runtime", "/home"})
        ASSERT_EQ(0, mkdir((dir.path() + sub).c_str(), 0700));
    const std::string socket = dir.file("native");
    write_file(dir.file("server.pa"),
               "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket + "\n"
               "load-module module-null-sink sink_name=quillet_test\n"
               "set-default-sink quillet_test\n");
    // A private server: its own runtime, state and home directories, no
    // default script, never exits on idle. As root it only warns.
    const std::vector<std::string> server_env = {
        "HOME=" + dir.file("home"), "XDG_RUNTIME_DIR=" + dir.file("runtime"),
        "PULSE_RUNTIME_PATH=" + dir.file("runtime"), "PULSE_STATE_PATH=" + dir.file("runtime"),
        "XDG_CONFIG_HOME=" + dir.file("home"),
    };
    background_process server({pulseaudio, "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--system=false", "--use-pid-file=no", "--realtime=no",
                               "--high-priority=no", "--log-target=stderr", "-F",
                               dir.file("server.pa")},
                              server_env);
    std::vector<std::string> client_env = {"PULSE_SERVER=unix:" + socket, "HOME=" + dir.file("home"),
                                           "XDG_RUNTIME_DIR=" + dir.file("runtime")};
    bool up = false;
    for (int i = 0; i < 100 && !up && server.running(); ++i) {
        up = run_process({pactl, "info"}, client_env, 5).status == 0;
        if (!up)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(up) << "the PulseAudio server did not come up";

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
    EXPECT_EQ(0u, r.err.find("quillet: PulseAudio (@DEFAULT_MONITOR@): ")) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
}

} // namespace
