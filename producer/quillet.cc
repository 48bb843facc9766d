// quillet, the bundled producer: reads audio, analyses it into frames of
// spectrum bands and waveform samples, and writes them into the FIFO that
// trellion reads, paced to real time. main() parses the command line, opens
// the input and the output, and runs one of the loops in stream_loop: start
// reading there. Every failure is reported here as one "quillet: " line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "build_config.h"
#include "command_line.h"
#include "fifo_output.h"
#include "file_output.h"
#include "frame_format.h"
#include "open_input.h"
#include "output/frame_layout.h"
#include "stop_signal.h"
#include "stream_loop.h"
#include "unique_fd.h"

namespace {

enum exit_status { exit_ok = 0, exit_failure = 1, exit_usage = 2 };

void report_error(const std::string &text)
{
    std::fprintf(stderr, "quillet: %s\n", text.c_str());
}

std::unique_ptr<frame_output> open_output(const quillet_options &o, std::string &error)
{
    if (!o.output_path.empty())
        return std::make_unique<file_output>(o.output_path, o.frames_per_second);
    if (prepare_fifo(o.fifo_path, error) != 0)
        return nullptr;
    return std::make_unique<fifo_output>(o.fifo_path);
}

int replay(const quillet_options &o, frame_output &output, std::string &error)
{
    unique_fd recording(open(o.input_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (recording.get() < 0) {
        error = o.input_path + ": " + std::strerror(errno);
        return STREAM_INPUT_FAILED;
    }
    std::optional<double> rate;
    if (o.frames_per_second_given)
        rate = o.frames_per_second;
    return replay_recording(recording.get(), o.input_path, rate, output, error);
}

analysis_settings analysis_for(const quillet_options &o, int rate, int channels)
{
    analysis_settings a;
    a.rate = rate;
    a.channels = channels;
    a.bands = o.bands;
    a.low_hz = o.low_hz;
    a.high_hz = o.high_hz;
    a.frames_per_second = o.frames_per_second;
    a.wave = o.wave;
    a.fixed_gain_db = o.gain_db;
    a.frame_version = o.frame_version;
    return a;
}

int print_bands(const quillet_options &o)
{
    const analysis_settings settings = analysis_for(o, o.rate, o.channels);
    std::string error;
    if (check_analysis_settings(settings, error) != 0) {
        report_error(error);
        return exit_usage;
    }
    make_band_layout(settings).print(stdout);
    return exit_ok;
}

int analyse(const quillet_options &o, frame_output &output, std::string &error)
{
    std::unique_ptr<audio_source> source = open_input(o, error);
    if (!source)
        return STREAM_INPUT_FAILED;
    stream_settings settings;
    settings.analysis = analysis_for(o, source->rate(), source->channels());
    // Live capture keeps its own time. A recording of a file or standard
    // input is written as fast as it can be read; the endless demo keeps
    // real time everywhere, so a recording lasts as long as the run.
    settings.paced = !source->live() &&
                     (o.output_path.empty() || o.input == input_kind::demo);
    // A recording keeps every sample; a live picture shows the newest.
    settings.newest_audio = o.output_path.empty();
    const std::size_t frame_bytes =
        frame_size(frame_layout(o.bands, o.wave, o.frame_version).count());
    if (o.output_path.empty() && frame_bytes > PIPE_BUF)
        std::fprintf(stderr,
                     "quillet: warning: frames of %zu bytes are larger than the pipe's atomic "
                     "size (%d bytes) and may reach the viewer in pieces\n",
                     frame_bytes, PIPE_BUF);
    if (o.duration > 0)
        settings.max_frames =
            static_cast<unsigned long long>(std::ceil(o.duration * o.frames_per_second));
    return stream_audio(*source, settings, output, error);
}

} // namespace

int main(int argc, char **argv)
{
    quillet_options options;
    std::string error;
    switch (parse_command_line(argc, argv, options, error)) {
    case command_line_result::help:
        print_usage(stdout, argv[0]);
        return exit_ok;
    case command_line_result::version:
        std::printf("quillet %s\n", TRELLION_VERSION);
        return exit_ok;
    case command_line_result::error:
        report_error(error);
        return exit_usage;
    case command_line_result::run:
        break;
    }
    if (options.print_bands)
        return print_bands(options);
    if (install_stop_handlers() != 0) {
        report_error(std::string("cannot install signal handlers: ") + std::strerror(errno));
        return exit_failure;
    }
    std::unique_ptr<frame_output> output = open_output(options, error);
    if (!output) {
        report_error(error);
        return exit_failure;
    }
    const int result = options.input == input_kind::replay ? replay(options, *output, error)
                                                           : analyse(options, *output, error);
    if (result != 0) {
        report_error(error);
        return exit_failure;
    }
    return exit_ok;
}
