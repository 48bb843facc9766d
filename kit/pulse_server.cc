// The private PulseAudio server; see pulse_server.h.
#include "pulse_server.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "scratch_files.h"

private_pulse_server::private_pulse_server(const std::string &dir,
                                           const std::vector<std::string> &more_sinks)
{
    const std::string pulseaudio = find_on_path("pulseaudio");
    if (pulseaudio.empty()) {
        missing_binary_ = true;
        problem_ = "no pulseaudio binary on PATH, so no server to capture from";
        return;
    }
    pactl_ = find_on_path("pactl");
    if (pactl_.empty() || find_on_path("pacat").empty()) {
        problem_ = "pactl or pacat (pulseaudio-utils) is missing";
        return;
    }
    const std::string runtime = dir + "/pulse-runtime", home = dir + "/pulse-home";
    mkdir(runtime.c_str(), 0700);
    mkdir(home.c_str(), 0700);
    const std::string socket = dir + "/pulse-native", script = dir + "/server.pa";
    std::string sinks;
    for (const std::string &sink : more_sinks) {
        const std::size_t colon = sink.find(':');
        std::string description; // spaces escaped for the module's arguments
        for (char c : sink.substr(colon + 1))
            description += c == ' ' ? std::string("\\ ") : std::string(1, c);
        sinks += "load-module module-null-sink sink_name=" + sink.substr(0, colon) +
                 " sink_properties=device.description=\"" + description + "\"\n";
    }
    write_file(script, "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket + "\n"
                       "load-module module-null-sink sink_name=trellion_test\n" + sinks +
                       "set-default-sink trellion_test\n");
    // Its own runtime, state and home directories, no default script, never
    // exits on idle. As root it only warns.
    server_env_ = {
        "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
        "PULSE_STATE_PATH=" + runtime, "XDG_CONFIG_HOME=" + home,
    };
    server_argv_ = {pulseaudio, "-n", "--daemonize=no", "--exit-idle-time=-1",
                    "--system=false", "--use-pid-file=no", "--realtime=no",
                    "--high-priority=no", "--log-target=stderr", "-F", script};
    log_ = dir + "/pulse.log";
    address_ = "unix:" + socket;
    client_env_ = {"PULSE_SERVER=" + address_, "HOME=" + home, "XDG_RUNTIME_DIR=" + runtime};
    start();
}

void private_pulse_server::start()
{
    server_ = std::make_unique<background_process>(server_argv_, server_env_, log_);
    for (int i = 0; i < 100 && server_->running(); ++i) {
        if (run_process({pactl_, "info"}, client_env_, 5).status == 0) {
            problem_.clear();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    problem_ = "the PulseAudio server did not come up: " + read_file(log_);
}

void private_pulse_server::kill()
{
    if (server_)
        server_->stop(SIGKILL);
}

std::unique_ptr<background_process> private_pulse_server::play(const std::string &pcm_file) const
{
    return std::make_unique<background_process>(
        std::vector<std::string>{find_on_path("pacat"), "--playback", "--raw", "--format=s16le",
                                 "--rate=44100", "--channels=2", pcm_file},
        client_env_);
}
