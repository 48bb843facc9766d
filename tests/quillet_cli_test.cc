// quillet as a process: help, the exact bytes of a recording, and one clear
// line with a non-zero status for every error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/band_layout.h"

#include "quillet_test_support.h"
#include "test_support.h"

namespace {

process_result quillet(std::vector<std::string> args, const scoped_temp_dir &home)
{
    args.insert(args.begin(), QUILLET_BIN);
    return run_process(args, {"HOME=" + home.path()}, 20);
}

TEST(QuilletCommandLine, HelpPrintsUsage)
{
    scoped_temp_dir home;
    for (const char *option : {"-h", "--help", "--he"}) {
        SCOPED_TRACE(option);
        const process_result r = quillet({option, "--bands=0"}, home);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(0u, r.out.find(std::string("\nUsage:\n\n      ") + QUILLET_BIN +
                                 " [options] [INPUT]\n"));
        EXPECT_NE(std::string::npos, r.out.find("      -f, --fifo=FIFO_FILE       Path to the FIFO"));
        EXPECT_EQ("", r.err);
        struct stat status = {};
        EXPECT_NE(0, stat((home.path() + "/.mplayer").c_str(), &status)); // nothing created
    }
}

TEST(QuilletCommandLine, PrintBandsListsBandsNoNarrowerThanResolvable)
{
    scoped_temp_dir home;
    const struct { std::vector<std::string> args; int rate, bands; double low, high; } cases[] = {
        {{}, 44100, 64, 30, 16000},
        {{"-r", "8000", "-b", "16"}, 8000, 16, 30, 4000},
        {{"-r", "48000", "-b", "128", "--min-freq=20", "--max-freq=20000"}, 48000, 128, 20, 20000},
        {{"-b", "3"}, 44100, 3, 30, 16000},
        {{"-b", "1024"}, 44100, 1024, 30, 16000}, // more than the range resolves
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("--print-bands");
        const process_result r = quillet(args, home);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        // Two bins of the longest window, unless the bands cannot all be that wide.
        const double resolvable =
            std::min(2.0 * c.rate / window_ladder(c.rate, 60).front(), (c.high - c.low) / c.bands);
        std::istringstream lines(r.out);
        std::string line;
        double previous_high = c.low;
        int count = 0;
        while (std::getline(lines, line)) {
            SCOPED_TRACE(line);
            int index = -1;
            double low = 0, high = 0;
            char rest = 0;
            ASSERT_EQ(3, std::sscanf(line.c_str(), "%d %lf %lf%c", &index, &low, &high, &rest));
            EXPECT_EQ(count++, index);
            EXPECT_NEAR(previous_high, low, 0.006);
            EXPECT_GE(high - low, resolvable - 0.01);
            previous_high = high;
        }
        EXPECT_EQ(c.bands, count);
        EXPECT_NEAR(c.high, previous_high, 0.006);
    }
    struct stat status = {};
    EXPECT_NE(0, stat((home.path() + "/.mplayer").c_str(), &status)); // no FIFO made
}

TEST(QuilletCommandLine, RecordingOfSilenceIsExact)
{
    // One frame's worth (735 stereo frames at 44100 Hz and 60 frames per
    // second) of raw silence, with 2 bands and 3 waveform samples, in the
    // layout of version 1.
    scoped_temp_dir dir;
    write_file(dir.file("silence.raw"), std::string(735 * 2 * 2, '\0'));
    const process_result r = quillet({dir.file("silence.raw"), "-b", "2", "-w", "3",
                                      "--frame-version=1", "-o", dir.file("rec")},
                                     dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    const std::string want("[RATE]\0\0\0\x70\x42\0\0"  // 60.0f
                           "[DATA BEGIN]\0"
                           "\x44\xac\0\0" "\x05\0\0\0" "\x02\0\0\0"  // 44100 Hz, 5 values, 2 bands
                           "\0\0\0\0\0\0\0\0" "\0\0\0\0\0\0\0\0\0\0\0\0"
                           "[DATA END]\0\0\0"
                           "[CLOSED]\0\0\0\0\0",
                           13 + 25 + 20 + 13 + 13);
    EXPECT_EQ(want, read_file(dir.file("rec")));
}

TEST(QuilletCommandLine, ErrorsAreOneLineAndFail)
{
    scoped_temp_dir dir;
    write_file(dir.file("plain"), "not a FIFO");
    write_file(dir.file("silence.raw"), std::string(4 * 44100, '\0'));
    write_file(dir.file("broken.wav"), std::string("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24));
    const std::string out = dir.file("out");
    const struct { std::vector<std::string> args; int status; std::string line; } cases[] = {
        {{"--bands=0"}, 2, "quillet: --bands: '0' is not a whole number from 1 to 1024"},
        {{"-r", "fast"}, 2, "quillet: --rate: 'fast' is not a whole number from 1000 to 768000"},
        {{"--fps=0.5"}, 2, "quillet: --fps: '0.5' is not a number from 1 to 1000"},
        {{"--frame-version=3"}, 2, "quillet: --frame-version: '3' is not a whole number from 1 to 2"},
        {{"--gain=loud"}, 2, "quillet: --gain: 'loud' is not a number from -100 to 100"},
        {{"--format=u8"}, 2, "quillet: --format: 'u8' is neither s16 nor f32"},
        {{"--duration"}, 2, "quillet: option '--duration' needs a value"},
        {{"--colour"}, 2, "quillet: unknown or ambiguous option '--colour' (see --help)"},
        {{"--m=5"}, 2, "quillet: unknown or ambiguous option '--m=5' (see --help)"},
        {{"-x"}, 2, "quillet: unknown option '-x' (see --help)"},
        {{"-f", ""}, 2, "quillet: --fifo needs a path"},
        {{"--min-freq=500", "--max-freq=100"}, 2, "quillet: --min-freq must be below --max-freq"},
        {{"a.wav", "b.wav"}, 2, "quillet: give one input: INPUT, --demo, --pulse or --replay"},
        {{"--demo", "--pulse"}, 2, "quillet: give one input: INPUT, --demo, --pulse or --replay"},
        {{"--replay=r", "-o", out}, 2,
         "quillet: --replay plays into the FIFO and cannot be combined with --output"},
        {{"--demo", "-f", dir.file("plain")}, 1,
         "quillet: " + dir.file("plain") + ": exists and is not a FIFO"},
        {{"--demo", "-f", dir.file("plain") + "/q.fifo"}, 1, "quillet: " + dir.file("plain") + ": "},
        {{dir.file("missing.wav"), "-o", out}, 1,
         "quillet: " + dir.file("missing.wav") + ": No such file or directory"},
        {{dir.file("broken.wav"), "-o", out}, 1, "quillet: " + dir.file("broken.wav") + ": "},
        {{"--replay", dir.file("silence.raw"), "-f", dir.file("q.fifo")}, 1,
         "quillet: " + dir.file("silence.raw") + ": not a recording: not a frame stream record at byte 0"},
        {{"-o", dir.path() + "/no/such/dir/rec"}, 1,
         "quillet: " + dir.path() + "/no/such/dir/rec: No such file or directory"},
        {{dir.file("silence.raw"), "-r", "8000", "--min-freq=5000", "-o", out}, 1,
         "quillet: no frequencies between 5000 and 4000 Hz at a sample rate of 8000 Hz"},
        {{"--print-bands", "-r", "8000", "--min-freq=5000"}, 2,
         "quillet: no frequencies between 5000 and 4000 Hz at a sample rate of 8000 Hz"},
        {{"--live"}, 2, "quillet: --live applies to INPUT (a pipe or - for standard input) and --pulse"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const process_result r = quillet(c.args, dir);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(0u, r.err.find(c.line)) << r.err;
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "not one line: " << r.err;
        EXPECT_EQ("", r.out);
    }
}

} // namespace
