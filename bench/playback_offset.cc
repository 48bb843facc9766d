// How well quillet's picture keeps in step with the sound it plays: the
// kit's measurement (kit/playback_offset.h) through a private PulseAudio
// server with a null sink, started here and stopped at the end. Prints the
// median and 95th percentile of frame minus onset at the sink, and quillet's
// CPU over the run as a share of one core. With "pause", quillet is stopped
// for a second along the way. PLAYBACK_OFFSET_VERBOSE=1 prints every offset
// on standard error.
// Usage: playback_offset QUILLET [BURSTS] [FPS] [pause]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "playback_offset.h"
#include "pulse_server.h"
#include "scratch_files.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QUILLET [BURSTS] [FPS] [pause]\n", argv[0]);
        return 2;
    }
    playback_offset_run run;
    run.quillet = argv[1];
    run.bursts = argc > 2 ? std::atoi(argv[2]) : 30;
    run.frames_per_second = argc > 3 ? argv[3] : "60";
    run.pause = argc > 4 && std::strcmp(argv[4], "pause") == 0;

    const scoped_temp_dir dir("trellion-playback");
    const private_pulse_server server(dir.path());
    if (server.missing_binary()) {
        std::printf("playback: no pulseaudio binary, nothing measured\n");
        return 0;
    }
    if (!server.problem().empty()) {
        std::fprintf(stderr, "ERROR: %s\n", server.problem().c_str());
        return 1;
    }
    run.server = server.address();
    run.client_env = server.client_env();
    const playback_offsets measured = measure_playback_offset(run);
    if (std::getenv("PLAYBACK_OFFSET_VERBOSE"))
        for (double o : measured.offsets_ms)
            std::fprintf(stderr, "%+.1f ", o);
    if (!measured.error.empty()) {
        std::fprintf(stderr, "%s\n", measured.error.c_str());
        return 1;
    }
    std::fputs(describe_playback_offsets(run, measured).c_str(), stdout);
    return 0;
}
