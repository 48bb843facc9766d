// A PulseAudio server of a test's (or a benchmark's) own: its runtime,
// state and home directories in a scratch folder, a null sink
// "quillet_test" as the default sink, no default script, never exiting on
// idle. Clients find it through client_env(). Stopped when the object goes.
#ifndef QUILLET_PRIVATE_PULSE_SERVER_H
#define QUILLET_PRIVATE_PULSE_SERVER_H

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace quillet_test {

// The first place on PATH where `name` is executable, or "".
inline std::string find_program(const std::string &name)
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

class private_pulse_server {
public:
    // Starts the server in `dir` and waits up to five seconds for it.
    explicit private_pulse_server(const scoped_temp_dir &dir)
        : pulseaudio_(find_program("pulseaudio")),
          pacat_(find_program("pacat")),
          pactl_(find_program("pactl"))
    {
        if (pulseaudio_.empty()) {
            problem_ = "no pulseaudio binary on PATH, so no server to capture from";
            return;
        }
        if (pacat_.empty() || pactl_.empty()) {
            problem_ = "pacat or pactl (pulseaudio-utils) is missing";
            return;
        }
        for (const char *sub : {"/runtime", "/home"})
            mkdir((dir.path() + sub).c_str(), 0700);
        const std::string socket = dir.file("native");
        write_file(dir.file("server.pa"),
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket + "\n"
                   "load-module module-null-sink sink_name=quillet_test\n"
                   "set-default-sink quillet_test\n");
        // As root the server only warns.
        const std::vector<std::string> server_env = {
            "HOME=" + dir.file("home"), "XDG_RUNTIME_DIR=" + dir.file("runtime"),
            "PULSE_RUNTIME_PATH=" + dir.file("runtime"), "PULSE_STATE_PATH=" + dir.file("runtime"),
            "XDG_CONFIG_HOME=" + dir.file("home"),
        };
        server_ = std::make_unique<background_process>(
            std::vector<std::string>{pulseaudio_, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--system=false", "--use-pid-file=no", "--realtime=no",
                                     "--high-priority=no", "--log-target=stderr", "-F",
                                     dir.file("server.pa")},
            server_env, dir.file("server.log"));
        client_env_ = {"PULSE_SERVER=unix:" + socket, "HOME=" + dir.file("home"),
                       "XDG_RUNTIME_DIR=" + dir.file("runtime")};
        for (int i = 0; i < 100 && server_->running(); ++i) {
            if (run_process({pactl_, "info"}, client_env_, 5).status == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        problem_ = "the PulseAudio server did not come up (see " + dir.file("server.log") + ")";
    }

    // Empty when the server is up; else why not.
    const std::string &problem() const { return problem_; }
    bool missing_binary() const { return pulseaudio_.empty(); }
    const std::vector<std::string> &client_env() const { return client_env_; }

    // Plays raw signed 16-bit stereo PCM at 44.1 kHz into the default sink.
    std::unique_ptr<background_process> play(const std::string &raw_path) const
    {
        return std::make_unique<background_process>(
            std::vector<std::string>{pacat_, "--playback", "--raw", "--format=s16le",
                                     "--rate=44100", "--channels=2", raw_path},
            client_env_);
    }

private:
    std::string pulseaudio_, pacat_, pactl_;
    std::unique_ptr<background_process> server_;
    std::vector<std::string> client_env_;
    std::string problem_;
};

} // namespace quillet_test

#endif
