// A PulseAudio server of the caller's own, for the tests and benchmarks that
// need sound: a null sink named "trellion_test" ("Null Output") as the
// default sink, so its monitor carries whatever a client plays, and any
// further null sinks the caller asks for. Nothing of the user's session is
// touched; the server stops when the object goes. A test may kill it and
// start it again on the same address, as a server that crashed and came back.
#ifndef TRELLION_KIT_PULSE_SERVER_H
#define TRELLION_KIT_PULSE_SERVER_H

#include <memory>
#include <string>
#include <vector>

#include "child_processes.h"

class private_pulse_server {
public:
    // Starts the server with its socket, state and home below `dir`, an
    // existing scratch folder, and waits until it answers (up to 5 s).
    // `more_sinks` are further null sinks, each "NAME:DESCRIPTION".
    explicit private_pulse_server(const std::string &dir,
                                  const std::vector<std::string> &more_sinks = {});

    // Why the server is not up, or empty when it is. missing_binary() tells
    // the one problem a caller may pass over: no pulseaudio on PATH.
    const std::string &problem() const { return problem_; }
    bool missing_binary() const { return missing_binary_; }

    // The environment that points a client (pactl, pacat, quillet) at this
    // server: PULSE_SERVER, HOME and XDG_RUNTIME_DIR.
    const std::vector<std::string> &client_env() const { return client_env_; }
    // The server's address, as PULSE_SERVER gives it ("unix:PATH").
    const std::string &address() const { return address_; }

    // Plays `pcm` (raw s16le, 44100 Hz, stereo) into the default sink until
    // the object goes or the sound ends.
    std::unique_ptr<background_process> play(const std::string &pcm_file) const;

    // Kills the server at once (SIGKILL): its clients lose it as in a crash.
    void kill();
    // Starts the server again after kill(), with the same sinks, and waits
    // as the constructor does; problem() says whether it came up.
    void start();

private:
    std::vector<std::string> server_argv_, server_env_;
    std::string pactl_, log_;
    std::unique_ptr<background_process> server_;
    std::vector<std::string> client_env_;
    std::string address_;
    std::string problem_;
    bool missing_binary_ = false;
};

#endif
