// quillet's command line: quillet [OPTIONS] [INPUT...]. parse_command_line
// fills quillet_options from argv with getopt_long and checks every value;
// the usage text lists the options.
#ifndef QUILLET_COMMAND_LINE_H
#define QUILLET_COMMAND_LINE_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "input/raw_pcm_source.h"

enum class input_kind {
    demo,           // the built-in demo signal (the default)
    path,           // an audio file or raw PCM file
    standard_input, // INPUT "-"
    pulse,          // live capture
    replay,         // a recording played back
};

struct quillet_options {
    input_kind input = input_kind::demo;
    std::string input_path;   // path or replay; the first of `inputs`
    std::vector<std::string> inputs; // path or standard_input: every INPUT, in order
    bool loop = false;        // play the inputs again and again
    bool silent = false;      // show files without playing them
    std::string sink;         // where files play; the default sink unless named
    bool quiet = false;       // print problems only
    bool list_sources = false; // print the sound server's sources and exit
    std::string pulse_device; // pulse; the default sink's monitor unless named
    std::string fifo_path;    // the viewer's default unless -f
    std::string output_path;  // empty: write to the FIFO
    sample_format format = sample_format::s16;
    bool format_given = false; // --format: a file libsndfile refuses is raw PCM
    int rate = 44100;
    int channels = 2;
    int bands = 64;
    double low_hz = 30;
    double high_hz = 16000;
    double frames_per_second = 60;
    bool frames_per_second_given = false;
    int wave = 256;
    int frame_version = 2;
    std::optional<double> gain_db; // none: automatic
    double duration = 0;           // seconds of audio; 0: all of the input
    bool live = false;             // INPUT delivers audio in real time: show the newest
    bool print_bands = false;      // print the band table and exit
};

enum class command_line_result {
    run,   // options are complete and checked
    help,  // --help: print the usage text and exit 0
    version, // --version: print the version and exit 0
    error, // `error` holds one line
};

command_line_result parse_command_line(int argc, char **argv, quillet_options &options,
                                       std::string &error);

// The viewer's default FIFO: HOME (or the password database's home
// directory, or the current directory) followed by "/.mplayer/quillet.fifo".
std::string default_fifo_path();

// Prints the usage text with the program's name.
void print_usage(std::FILE *out, const char *program_name);

#endif
