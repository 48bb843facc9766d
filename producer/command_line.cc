#include "command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "analysis/analyser.h"
#include "home_directory.h"
#include "input/input_limits.h"

namespace {

const char usage_text[] =
    "\nUsage:\n\n      %s [options] [INPUT...]\n\n"
    "   Analyses audio and writes the frames into the FIFO that trellion reads.\n"
    "   INPUT is an audio file (WAV, FLAC, Ogg, MP3...), raw PCM, or - for\n"
    "   standard input; files play one after another through the sound server\n"
    "   while they show. Without INPUT the demo signal shows.\n\n"
    "   Options:\n"
    "      -d, --demo                 Analyse the built-in demo signal\n"
    "      --pulse[=SOURCE]           Capture what the machine plays (default:\n"
    "                                 the monitor of the default sink); SOURCE is\n"
    "                                 a source, a sink, or part of a description\n"
    "      --replay=FILE              Play a recording into the FIFO at its frame rate\n"
    "      --live                     INPUT delivers audio in real time (a player's\n"
    "                                 pipe): frames show the newest audio, never a backlog\n"
    "      --list-sources             List the sources --pulse can record, and exit\n"
    "      --silent                   Show files without playing them\n"
    "      --sink=SINK                Play on SINK (a name, or part of a description)\n"
    "      --loop                     Play the INPUTs again and again\n"
    "      -q, --quiet                Print problems only\n"
    "      -f, --fifo=FIFO_FILE       Path to the FIFO, created when missing\n"
    "                                 (default: $HOME/.mplayer/quillet.fifo)\n"
    "      -o, --output=FILE          Write a recording to FILE instead of the FIFO\n"
    "      --format=FORMAT            Raw PCM samples: s16 (signed 16-bit, the\n"
    "                                 default) or f32 (float), little-endian; a\n"
    "                                 file that is no audio file needs it\n"
    "      -r, --rate=HZ              Sample rate of raw PCM, demo, capture (44100)\n"
    "      -c, --channels=N           Channels of raw PCM, demo, capture (2)\n"
    "      -b, --bands=N              Spectrum bands (64)\n"
    "      --min-freq=HZ              Lowest frequency of the bands (30)\n"
    "      --max-freq=HZ              Highest frequency of the bands (16000)\n"
    "      --fps=N                    Frames per second (60; with --replay:\n"
    "                                 instead of the recording's own)\n"
    "      -w, --wave=N               Waveform samples per frame (256)\n"
    "      --frame-version=N          2: stereo, loudness and beat after the bands and\n"
    "                                 the waveform (the default); 1: those two only\n"
    "      -g, --gain=DB              Fixed gain in dB instead of automatic gain\n"
    "      -t, --duration=SECONDS     Stop after SECONDS of audio\n"
    "      --print-bands              Print the bands for -r, -b, --min-freq and\n"
    "                                 --max-freq, one line each: INDEX LOW_HZ HIGH_HZ\n"
    "      -h, --help                 Print this text\n"
    "      --version                  Print the version\n\n";

const char examples_text[] =
    "   Examples:\n"
    "      quillet --pulse                    show what the machine plays\n"
    "      quillet song.flac                  play and show a file\n"
    "      quillet --loop *.flac              a playlist, again and again\n"
    "      some-decoder | quillet -           play and show a decoder's PCM (or WAV...)\n"
    "      quillet /tmp/mpd.fifo              show what MPD plays into its FIFO output\n\n"
    "   Exit status: 0 when the input ended or quillet was stopped; 1 when an\n"
    "   input, the FIFO, the sound server or the output failed (a playlist goes\n"
    "   on past an input it cannot read, and ends with 1); 2 for a bad command\n"
    "   line.\n\n";

enum long_only {
    opt_pulse = 256,
    opt_replay,
    opt_list_sources,
    opt_silent,
    opt_sink,
    opt_loop,
    opt_format,
    opt_min_freq,
    opt_max_freq,
    opt_fps,
    opt_version,
    opt_live,
    opt_print_bands,
    opt_frame_version,
};

const option long_options[] = {
    // name         has_arg            flag     val
    {"demo",        no_argument,       nullptr, 'd'},
    {"pulse",       optional_argument, nullptr, opt_pulse},
    {"replay",      required_argument, nullptr, opt_replay},
    {"live",        no_argument,       nullptr, opt_live},
    {"list-sources", no_argument,      nullptr, opt_list_sources},
    {"silent",      no_argument,       nullptr, opt_silent},
    {"sink",        required_argument, nullptr, opt_sink},
    {"loop",        no_argument,       nullptr, opt_loop},
    {"quiet",       no_argument,       nullptr, 'q'},
    {"fifo",        required_argument, nullptr, 'f'},
    {"output",      required_argument, nullptr, 'o'},
    {"format",      required_argument, nullptr, opt_format},
    {"rate",        required_argument, nullptr, 'r'},
    {"channels",    required_argument, nullptr, 'c'},
    {"bands",       required_argument, nullptr, 'b'},
    {"min-freq",    required_argument, nullptr, opt_min_freq},
    {"max-freq",    required_argument, nullptr, opt_max_freq},
    {"fps",         required_argument, nullptr, opt_fps},
    {"wave",        required_argument, nullptr, 'w'},
    {"frame-version", required_argument, nullptr, opt_frame_version},
    {"gain",        required_argument, nullptr, 'g'},
    {"duration",    required_argument, nullptr, 't'},
    {"print-bands", no_argument,       nullptr, opt_print_bands},
    {"help",        no_argument,       nullptr, 'h'},
    {"version",     no_argument,       nullptr, opt_version},
    {nullptr,       0,                 nullptr, 0},
};

// The option as the user wrote it, for messages: "-b" or "--bands".
std::string option_name(int c)
{
    for (const option &o : long_options)
        if (o.name && o.val == c)
            return std::string("--") + o.name;
    return std::string("-") + static_cast<char>(c);
}

bool parse_whole(const char *text, int low, int high, int &out)
{
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool parse_number(const char *text, double low, double high, double &out)
{
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < low ||
        value > high)
        return false;
    out = value;
    return true;
}

std::string range_text(double low, double high)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g to %g", low, high);
    return text;
}

// Checks one option's value; on failure fills `error` and returns false.
bool take_value(int c, const char *text, quillet_options &o, std::string &error)
{
    const auto whole = [&](int low, int high, int &out) {
        if (parse_whole(text, low, high, out))
            return true;
        error = option_name(c) + ": '" + text + "' is not a whole number from " +
                range_text(low, high);
        return false;
    };
    const auto number = [&](double low, double high, double &out) {
        if (parse_number(text, low, high, out))
            return true;
        error = option_name(c) + ": '" + text + "' is not a number from " + range_text(low, high);
        return false;
    };
    switch (c) {
    case 'r':
        return whole(min_input_rate, max_input_rate, o.rate);
    case 'c':
        return whole(1, max_input_channels, o.channels);
    case 'b':
        return whole(1, analyser::max_bands, o.bands);
    case 'w':
        return whole(0, analyser::max_wave, o.wave);
    case opt_frame_version:
        return whole(1, 2, o.frame_version);
    case opt_min_freq:
        return number(1, 1e6, o.low_hz);
    case opt_max_freq:
        return number(1, 1e6, o.high_hz);
    case opt_fps:
        o.frames_per_second_given = true;
        return number(1, 1000, o.frames_per_second);
    case 't':
        return number(0.001, 1e9, o.duration);
    case 'g': {
        double gain = 0;
        if (!number(-100, 100, gain))
            return false;
        o.gain_db = gain;
        return true;
    }
    case opt_format:
        o.format_given = true;
        if (std::strcmp(text, "s16") == 0 || std::strcmp(text, "s16le") == 0) {
            o.format = sample_format::s16;
            return true;
        }
        if (std::strcmp(text, "f32") == 0 || std::strcmp(text, "f32le") == 0) {
            o.format = sample_format::f32;
            return true;
        }
        error = std::string("--format: '") + text + "' is neither s16 nor f32";
        return false;
    }
    return true;
}

} // namespace

std::string default_fifo_path()
{
    return std::string(home_directory()) + DEFAULT_FIFO_SUFFIX;
}

void print_usage(std::FILE *out, const char *program_name)
{
    std::fprintf(out, usage_text, program_name ? program_name : "quillet");
    std::fputs(examples_text, out);
}

command_line_result parse_command_line(int argc, char **argv, quillet_options &o,
                                       std::string &error)
{
    int inputs = 0;
    opterr = 0;
    optind = 0; // start afresh, whatever was parsed before
    for (;;) {
        const int c = getopt_long(argc, argv, ":df:o:r:c:b:w:g:t:hq", long_options, nullptr);
        if (c == -1)
            break;
        if ((c == 'f' || c == 'o' || c == opt_replay || c == opt_sink) && !*optarg) {
            error = option_name(c) + (c == opt_sink ? " needs a name" : " needs a path");
            return command_line_result::error;
        }
        switch (c) {
        case 'h':
            return command_line_result::help;
        case opt_version:
            return command_line_result::version;
        case 'd':
            o.input = input_kind::demo;
            ++inputs;
            break;
        case opt_pulse:
            o.input = input_kind::pulse;
            o.pulse_device = optarg ? optarg : "";
            ++inputs;
            break;
        case opt_replay:
            o.input = input_kind::replay;
            o.input_path = optarg;
            ++inputs;
            break;
        case opt_live:
            o.live = true;
            break;
        case opt_print_bands:
            o.print_bands = true;
            break;
        case 'f':
            o.fifo_path = optarg;
            break;
        case opt_list_sources:
            o.list_sources = true;
            break;
        case opt_silent:
            o.silent = true;
            break;
        case opt_sink:
            o.sink = optarg;
            break;
        case opt_loop:
            o.loop = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'o':
            o.output_path = optarg;
            break;
        case ':':
            error = "option '" + std::string(argv[optind - 1]) + "' needs a value";
            return command_line_result::error;
        case '?':
            if (optopt)
                error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            else
                error = std::string("unknown or ambiguous option '") + argv[optind - 1] + "'";
            error += " (see --help)";
            return command_line_result::error;
        default:
            if (!take_value(c, optarg, o, error))
                return command_line_result::error;
        }
    }
    if (optind < argc) {
        o.inputs.assign(argv + optind, argv + argc);
        o.input_path = o.inputs.front();
        o.input = o.inputs.size() == 1 && o.input_path == "-" ? input_kind::standard_input
                                                              : input_kind::path;
        ++inputs;
    }
    if (inputs > 1) {
        error = "give one kind of input: INPUT..., --demo, --pulse or --replay";
        return command_line_result::error;
    }
    if (o.live && (o.input == input_kind::demo || o.input == input_kind::replay)) {
        error = "--live applies to INPUT (a pipe or - for standard input) and --pulse";
        return command_line_result::error;
    }
    if (o.input == input_kind::replay && !o.output_path.empty()) {
        error = "--replay plays into the FIFO and cannot be combined with --output";
        return command_line_result::error;
    }
    if (o.loop && o.inputs.empty()) {
        error = "--loop repeats a list of INPUTs; give at least one";
        return command_line_result::error;
    }
    if (o.low_hz >= o.high_hz) {
        error = "--min-freq must be below --max-freq";
        return command_line_result::error;
    }
    if (o.fifo_path.empty())
        o.fifo_path = default_fifo_path();
    return command_line_result::run;
}
