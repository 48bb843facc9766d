#include "render_options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "command_line.h"
#include "input/input_limits.h"

namespace {

// quillet's analysis options that shape a picture: its rows of options.def,
// each with what the parser and the usage text need.
struct analysis_row {
    const char *field;
    char short_name;
    const char *name, *argument;
    double low, high;
    bool whole;
    std::string shown; // the default, for "{}"
    const char *help;
    void (*set)(quillet_options &, double);
};

template <typename T> std::string shown_default(const T &value)
{
    char text[32] = "";
    if constexpr (std::is_same_v<T, int>)
        std::snprintf(text, sizeof text, "%d", value);
    else if constexpr (std::is_same_v<T, double>)
        std::snprintf(text, sizeof text, "%g", value);
    return text;
}

const std::vector<analysis_row> &analysis_rows()
{
    static const std::vector<analysis_row> rows = [] {
        const std::vector<analysis_row> all = {
#define QUILLET_VALUE(field, short_name, name, argument, type, fallback, low, high, help) \
    {#field, short_name, name, argument, double(low), double(high), std::is_same_v<type, int>,   \
     shown_default(type(fallback)), help,                                                       \
     [](quillet_options &o, double v) { o.field = static_cast<type>(v); }},
#include "options.def"
        };
        std::vector<analysis_row> chosen;
        for (const analysis_row &row : all)
            for (const char *field : {"bands", "low_hz", "high_hz", "gain_db"})
                if (std::strcmp(row.field, field) == 0)
                    chosen.push_back(row);
        return chosen;
    }();
    return rows;
}

enum : int {
    OPT_FPS = 1000,
    OPT_FROM,
    OPT_TO,
    OPT_QUALITY,
    OPT_VERSION,
    OPT_ANALYSIS, // OPT_ANALYSIS + i: analysis_rows()[i] without a letter
};

struct own_option {
    int id;
    const char *name;
    const char *argument; // null: a switch
    const char *help;
};

const own_option own_options[] = {
    {'o', "output", "OUTPUT",
     "The video to write; its extension picks the\ncontainer: .mp4 (H.264 and AAC), .webm (VP9\n"
     "and Opus), .mkv (H.264 and FLAC), or .y4m\n(raw video) with a .wav beside it"},
    {'p', "plugin", "PLUGIN",
     "The plugin that draws the picture: a name, or a\npath when it holds a '/' (default: stavelet)"},
    {'s', "size", "WxH",
     "The video's size: 800x600, 1280x720 (the\ndefault), 1920x1080, 3840x2160 or any even\n"
     "pair; the picture is scaled as full screen\nscales it, black bars where the shapes differ"},
    {OPT_FPS, "fps", "N", "Frames per second (60)"},
    {OPT_FROM, "from", "TIME", "Start at TIME of INPUT: seconds, or M:SS"},
    {OPT_TO, "to", "TIME", "End at TIME of INPUT (default: its end)"},
    {OPT_QUALITY, "quality", "NAME", "draft, standard (the default) or high"},
    {'q', "quiet", nullptr, "Print problems only"},
    {'h', "help", nullptr, "Print this text"},
    {OPT_VERSION, "version", nullptr, "Print the version"},
};

int analysis_id(std::size_t i)
{
    const analysis_row &row = analysis_rows()[i];
    return row.short_name ? row.short_name : OPT_ANALYSIS + static_cast<int>(i);
}

std::string option_name(int id, const char *name)
{
    return id < 256 ? std::string("-") + static_cast<char>(id) : std::string("--") + name;
}

bool parse_size(const char *text, int &width, int &height)
{
    const char *x = std::strpbrk(text, "xX");
    if (!x)
        return false;
    const std::string left(text, x);
    int w = 0, h = 0;
    // Even, because the video's colour is sampled at half the size.
    if (!parse_whole(left.c_str(), 16, 7680, w) || !parse_whole(x + 1, 16, 4320, h) || w % 2 ||
        h % 2)
        return false;
    width = w;
    height = h;
    return true;
}

} // namespace

bool parse_time(const char *text, double &seconds)
{
    double total = 0;
    const char *part = text;
    for (int parts = 0;; ++parts) {
        const char *colon = std::strchr(part, ':');
        const std::string piece = colon ? std::string(part, colon) : std::string(part);
        double value = 0;
        // Minutes and seconds after a colon stay below 60.
        if (parts > 2 || piece.empty() || piece[0] == '+' || piece[0] == '-' ||
            !parse_number(piece.c_str(), 0, parts > 0 ? 60 : 1e9, value) ||
            (parts > 0 && value >= 60) || (colon && value != std::floor(value)))
            return false;
        total = total * 60 + value;
        if (!colon)
            break;
        part = colon + 1;
    }
    seconds = total;
    return true;
}

render_command parse_render_options(int argc, char **argv, render_options &options,
                                    std::string &error)
{
    std::vector<option> table;
    std::string letters = ":";
    for (const own_option &o : own_options) {
        table.push_back({o.name, o.argument ? required_argument : no_argument, nullptr, o.id});
        if (o.id < 256)
            letters += std::string(1, static_cast<char>(o.id)) + (o.argument ? ":" : "");
    }
    const std::vector<analysis_row> &rows = analysis_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        table.push_back({rows[i].name, required_argument, nullptr, analysis_id(i)});
        if (rows[i].short_name)
            letters += std::string(1, rows[i].short_name) + ":";
    }
    table.push_back({nullptr, 0, nullptr, 0});

    quillet_options analysis; // quillet's defaults, set by the analysis rows
    optind = 1;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1;) {
        const char *name = "";
        for (const option &o : table)
            if (o.name && o.val == c)
                name = o.name;
        const std::string bad = option_name(c, name) + ": '" + (optarg ? optarg : "") + "' ";
        double seconds = 0;
        int whole = 0;
        switch (c) {
        case 'o':
            options.output = optarg;
            continue;
        case 'p':
            if (!*optarg) {
                error = "-p needs a plugin's name or path";
                return render_command::error;
            }
            options.plugin = optarg;
            continue;
        case 's':
            if (!parse_size(optarg, options.width, options.height)) {
                error = bad + "is not a size WxH of even numbers from 16x16 to 7680x4320";
                return render_command::error;
            }
            continue;
        case OPT_FPS:
            if (!parse_whole(optarg, 1, 240, whole)) {
                error = bad + "is not a whole number from 1 to 240";
                return render_command::error;
            }
            options.frames_per_second = whole;
            continue;
        case OPT_FROM:
        case OPT_TO:
            if (!parse_time(optarg, seconds)) {
                error = bad + "is not a time in seconds or M:SS";
                return render_command::error;
            }
            (c == OPT_FROM ? options.from_seconds : options.to_seconds) = seconds;
            continue;
        case OPT_QUALITY: {
            int step = 0;
            while (quality_names[step] && std::strcmp(quality_names[step], optarg) != 0)
                ++step;
            if (!quality_names[step]) {
                error = bad + "is none of draft, standard and high";
                return render_command::error;
            }
            options.quality = static_cast<render_quality>(step);
            continue;
        }
        case 'q':
            options.quiet = true;
            continue;
        case 'h':
            return render_command::help;
        case OPT_VERSION:
            return render_command::version;
        case ':':
            error = "option '" + std::string(argv[optind - 1]) + "' needs a value";
            return render_command::error;
        case '?':
            if (optopt)
                error = std::string("unknown option '-") + static_cast<char>(optopt) + "'";
            else
                error = "unknown or ambiguous option '" + std::string(argv[optind - 1]) + "'";
            return render_command::error;
        default:
            break;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (c != analysis_id(i))
                continue;
            const analysis_row &row = rows[i];
            double value = 0;
            const bool ok = row.whole ? parse_whole(optarg, static_cast<int>(row.low),
                                                    static_cast<int>(row.high), whole) &&
                                            ((value = static_cast<double>(whole)), true)
                                      : parse_number(optarg, row.low, row.high, value);
            if (!ok) {
                char range[64];
                std::snprintf(range, sizeof range, "%g to %g", row.low, row.high);
                error = bad + (row.whole ? "is not a whole number from " : "is not a number from ") +
                        range;
                return render_command::error;
            }
            row.set(analysis, value);
        }
    }
    if (argc - optind != 1) {
        error = argc - optind == 0 ? "name the audio file to render (INPUT)"
                                   : "give one INPUT, not " + std::to_string(argc - optind);
        return render_command::error;
    }
    options.input = argv[optind];
    if (options.output.empty()) {
        error = "name the video to write with -o OUTPUT";
        return render_command::error;
    }
    if (!find_container(options.output)) {
        error = "-o: '" + options.output + "': the extension picks the container: " +
                container_extensions();
        return render_command::error;
    }
    if (analysis.low_hz >= analysis.high_hz) {
        error = "--min-freq must be below --max-freq";
        return render_command::error;
    }
    if (options.from_seconds && options.to_seconds && *options.to_seconds <= *options.from_seconds) {
        error = "--to must be after --from";
        return render_command::error;
    }
    options.analysis.bands = analysis.bands;
    options.analysis.low_hz = analysis.low_hz;
    options.analysis.high_hz = analysis.high_hz;
    options.analysis.fixed_gain_db = analysis.gain_db;
    options.analysis.frames_per_second = options.frames_per_second;
    return render_command::run;
}

namespace {

// One option's lines: the name column, then the help's lines under it.
void print_option(std::FILE *out, char letter, const char *name, const char *argument,
                  const std::string &help)
{
    std::string left = letter ? std::string("-") + letter + ", --" : "    --";
    left += name;
    if (argument)
        left += std::string("=") + argument;
    std::size_t start = 0;
    do {
        const std::size_t end = help.find('\n', start);
        std::fprintf(out, "  %-22s %s\n", start == 0 ? left.c_str() : "",
                     help.substr(start, end == std::string::npos ? end : end - start).c_str());
        start = end == std::string::npos ? end : end + 1;
    } while (start != std::string::npos);
}

} // namespace

void print_render_usage(std::FILE *out, const char *program_name)
{
    std::fprintf(out,
                 "Usage: %s [options] INPUT -o OUTPUT\n\n"
                 "Renders a plugin's picture of the audio file INPUT into a video with\n"
                 "its sound, faster than real time. Frame k shows quillet's analysis of\n"
                 "the audio up to k/fps seconds, drawn by the plugin as the viewer draws\n"
                 "it; ffmpeg encodes the frames and the audio of the same span.\n\n"
                 "Options:\n",
                 program_name);
    // The analysis options after the picture's, before -q, -h and --version.
    const auto print_own = [&](bool general) {
        for (const own_option &o : own_options)
            if ((o.id == 'q' || o.id == 'h' || o.id == OPT_VERSION) == general)
                print_option(out, o.id < 256 ? static_cast<char>(o.id) : 0, o.name, o.argument, o.help);
    };
    print_own(false);
    for (const analysis_row &row : analysis_rows()) {
        std::string help = row.help;
        if (const std::size_t at = help.find("{}"); at != std::string::npos)
            help.replace(at, 2, row.shown);
        print_option(out, row.short_name, row.name, row.argument, help);
    }
    print_own(true);
    std::fprintf(out, "\nExit status: 0 written, 1 a failure (one line says which), 2 a bad\n"
                      "command line, 130 stopped by a signal (nothing written).\n");
}
