// Sound-to-frame latency of live capture, through a real PulseAudio server
// of the benchmark's own (a null sink in a scratch folder, stopped at the
// end). A player streams 1 kHz bursts at -6 dBFS into the sink and knows
// when each one starts to play (the stream's latency after every write);
// quillet --pulse (fixed gain 0 dB, 60 frames/s) writes into a FIFO that a
// reader thread timestamps on arrival. When cava is installed it listens to
// the same sink at the same time, as a peer, through its raw output.
//
// Printed: for each program the median and 95th percentile from a burst's
// onset to the first frame at half of its rise, and to the first visible
// rise; their ratios; quillet's CPU over the run; and the band table of
// tones played through the server. Figures only: nothing is asserted.
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analyser.h"
#include "child_processes.h"
#include "measures.h"
#include "open_fifo_reader.h"
#include "output/recording.h"
#include "pulse_server.h"
#include "scratch_files.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int rate = 44100;
constexpr int bursts = 32;
// 36 frame periods and 1/32 of one more: the onsets fall on every phase of
// the frame clock alike, instead of all on the same one.
constexpr double burst_seconds = 0.15, burst_period = 0.6 + 1.0 / (60 * bursts);
constexpr double tone_seconds = 0.5, tone_period = 0.7;
const double tones[] = {40, 60, 100, 440, 1000, 4000, 12000};
const double minus_6_db = std::pow(10.0, -6.0 / 20);

double seconds_since(clock_type::time_point start, clock_type::time_point t)
{
    return std::chrono::duration<double>(t - start).count();
}

// One picture as it arrived: the time and the value of every band.
struct arrival {
    double at;
    std::vector<float> bands;
};

// Collects what a program writes into its FIFO until stopped.
class timed_reader {
public:
    // `record_bytes` 0: quillet's frame stream; else fixed records of
    // 16-bit bars (cava's raw output).
    timed_reader(std::string fifo, clock_type::time_point start, std::size_t record_bytes)
        : thread_([=, this] { run(fifo, start, record_bytes); })
    {
    }
    ~timed_reader() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<arrival> arrivals()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return arrivals_;
    }

private:
    void run(const std::string &fifo, clock_type::time_point start, std::size_t record_bytes)
    {
        const int fd = open_fifo_reader(fifo);
        if (fd < 0)
            return;
        stream_reader reader(fd);
        std::vector<std::uint8_t> record(record_bytes);
        while (!stop_) {
            arrival a;
            if (record_bytes == 0) {
                if (reader.next() != stream_reader::record::frame)
                    break;
                a.at = seconds_since(start, clock_type::now());
                const recorded_frame &f = reader.frame();
                const auto bands = std::min<std::size_t>(f.extra, f.values.size());
                a.bands.assign(f.values.begin(), f.values.begin() + static_cast<long>(bands));
            } else {
                std::size_t got = 0;
                while (got < record_bytes) {
                    const ssize_t n = read(fd, record.data() + got, record_bytes - got);
                    if (n <= 0)
                        break;
                    got += static_cast<std::size_t>(n);
                }
                if (got < record_bytes)
                    break;
                a.at = seconds_since(start, clock_type::now());
                for (std::size_t i = 0; i + 1 < record_bytes; i += 2)
                    a.bands.push_back(static_cast<float>(record[i] | record[i + 1] << 8) / 65535.0f);
            }
            const std::lock_guard<std::mutex> hold(lock_);
            arrivals_.push_back(std::move(a));
        }
        close(fd);
    }

    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<arrival> arrivals_;
    std::thread thread_;
};

// What the player played: when each burst and each tone began.
struct schedule {
    std::vector<double> burst_onsets, tone_onsets;
    std::string error;
};

// Streams the bursts, then the tones, into the default sink in 5 ms pieces.
// A sample's play time is the time of the write that ends the piece after
// it, plus the stream's latency then, less the audio written after it.
schedule play(clock_type::time_point start)
{
    schedule out;
    pa_sample_spec format = {PA_SAMPLE_FLOAT32NE, rate, 1};
    pa_buffer_attr buffering = {};
    const auto bytes_for = [](double seconds) {
        return static_cast<std::uint32_t>(seconds * rate) * 4u;
    };
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.tlength = bytes_for(0.02);
    buffering.prebuf = static_cast<std::uint32_t>(-1);
    buffering.minreq = bytes_for(0.005);
    buffering.fragsize = static_cast<std::uint32_t>(-1);
    int code = 0;
    pa_simple *stream = pa_simple_new(nullptr, "latency bench", PA_STREAM_PLAYBACK, nullptr,
                                      "bursts", &format, nullptr, &buffering, &code);
    if (!stream) {
        out.error = std::string("player: ") + pa_strerror(code);
        return out;
    }
    // Onsets in samples from the start of the stream.
    std::vector<std::pair<std::uint64_t, bool>> onsets; // sample, is a burst
    std::vector<float> audio;
    const auto append = [&](double hz, double seconds, double silence, bool burst) {
        onsets.push_back({audio.size(), burst});
        const auto n = static_cast<std::size_t>(seconds * rate);
        for (std::size_t i = 0; i < n; ++i) {
            // 1 ms ramps, so the burst is a tone and not a click.
            const double ramp = std::min({1.0, i / (0.001 * rate), (n - i) / (0.001 * rate)});
            audio.push_back(static_cast<float>(ramp * minus_6_db *
                                               std::sin(2 * std::numbers::pi * hz * i / rate)));
        }
        audio.resize(audio.size() + static_cast<std::size_t>(silence * rate), 0.0f);
    };
    audio.resize(rate / 2, 0.0f); // half a second to settle
    for (int b = 0; b < bursts; ++b)
        append(1000, burst_seconds, burst_period - burst_seconds, true);
    for (double hz : tones)
        append(hz, tone_seconds, tone_period - tone_seconds, false);

    constexpr std::size_t piece = rate / 200;
    std::vector<std::vector<double>> estimates(onsets.size());
    for (std::size_t done = 0; done < audio.size(); done += piece) {
        const std::size_t n = std::min(piece, audio.size() - done);
        if (pa_simple_write(stream, audio.data() + done, n * 4, &code) < 0) {
            out.error = std::string("player: ") + pa_strerror(code);
            break;
        }
        const pa_usec_t latency = pa_simple_get_latency(stream, &code);
        const double now = seconds_since(start, clock_type::now());
        const std::uint64_t written = done + n;
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            // The estimates of the ten pieces that follow the onset.
            if (onsets[i].first < written && written <= onsets[i].first + 10 * piece)
                estimates[i].push_back(now + static_cast<double>(latency) * 1e-6 -
                                       static_cast<double>(written - onsets[i].first) / rate);
        }
    }
    pa_simple_drain(stream, &code);
    pa_simple_free(stream);
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        std::vector<double> &e = estimates[i];
        std::sort(e.begin(), e.end());
        const double onset = e.empty() ? NAN : e[e.size() / 2];
        (onsets[i].second ? out.burst_onsets : out.tone_onsets).push_back(onset);
    }
    return out;
}

float loudest(const arrival &a)
{
    return a.bands.empty() ? 0.0f : *std::max_element(a.bands.begin(), a.bands.end());
}

struct latencies {
    std::vector<double> half_rise, first_rise; // seconds
};

// From each onset to the first picture at half of the burst's rise, and
// to the first that rises visibly (by 1% of the scale).
latencies measure(const std::vector<arrival> &arrivals, const std::vector<double> &onsets)
{
    latencies out;
    for (double onset : onsets) {
        float base = 0, top = 0;
        std::vector<float> steady;
        for (const arrival &a : arrivals) {
            if (a.at > onset - 0.15 && a.at < onset - 0.05)
                base = std::max(base, loudest(a));
            if (a.at > onset + 0.08 && a.at < onset + burst_seconds)
                steady.push_back(loudest(a));
        }
        if (steady.empty())
            continue;
        std::sort(steady.begin(), steady.end());
        top = steady[steady.size() / 2];
        if (top <= base + 0.02f)
            continue; // the burst never showed
        double half = NAN, first = NAN;
        for (const arrival &a : arrivals) {
            if (a.at < onset - 0.05 || a.at > onset + burst_seconds)
                continue;
            const float v = loudest(a);
            if (std::isnan(first) && v > base + 0.01f)
                first = a.at - onset;
            if (std::isnan(half) && v >= base + 0.5f * (top - base))
                half = a.at - onset;
        }
        if (!std::isnan(half))
            out.half_rise.push_back(half);
        if (!std::isnan(first))
            out.first_rise.push_back(first);
    }
    return out;
}

void print_row(const char *name, const latencies &l, int count)
{
    std::printf("  %-8s half of the rise: median %5.1f ms, p95 %5.1f ms;"
                "  first visible rise: median %5.1f ms, p95 %5.1f ms  (%zu of %d bursts)\n",
                name, 1e3 * percentile(l.half_rise, 0.5), 1e3 * percentile(l.half_rise, 0.95),
                1e3 * percentile(l.first_rise, 0.5), 1e3 * percentile(l.first_rise, 0.95),
                l.half_rise.size(), count);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QUILLET\n", argv[0]);
        return 2;
    }
    scoped_temp_dir dir;
    const private_pulse_server server(dir.path());
    if (!server.problem().empty()) {
        std::printf("latency: skipped: %s\n", server.problem().c_str());
        return 0;
    }
    for (const std::string &variable : server.client_env()) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    const auto start = clock_type::now();

    const std::string quillet_fifo = dir.file("quillet.fifo");
    background_process quillet({argv[1], "--pulse", "-g", "0", "-f", quillet_fifo},
                               server.client_env(), dir.file("quillet.log"));
    timed_reader quillet_frames(quillet_fifo, start, 0);

    std::unique_ptr<background_process> cava;
    std::unique_ptr<timed_reader> cava_frames;
    const std::string cava_bin = find_on_path("cava");
    if (!cava_bin.empty()) {
        const std::string cava_fifo = dir.file("cava.fifo");
        mkfifo(cava_fifo.c_str(), 0600);
        write_file(dir.file("cava.conf"), "[general]\nframerate = 60\nbars = 64\n"
                                          "[input]\nmethod = pulse\nsource = trellion_test.monitor\n"
                                          "[output]\nmethod = raw\nraw_target = " + cava_fifo +
                                          "\ndata_format = binary\nbit_format = 16bit\n"
                                          "channels = mono\n");
        cava = std::make_unique<background_process>(
            std::vector<std::string>{cava_bin, "-p", dir.file("cava.conf")}, server.client_env(),
            dir.file("cava.log"));
        cava_frames = std::make_unique<timed_reader>(cava_fifo, start, 64 * 2);
    }
    std::this_thread::sleep_for(1s); // both capturing

    const double cpu_before = cpu_seconds_of(quillet.pid());
    const double t0 = seconds_since(start, clock_type::now());
    const schedule played = play(start);
    const double t1 = seconds_since(start, clock_type::now());
    const double cpu_after = cpu_seconds_of(quillet.pid());
    std::this_thread::sleep_for(200ms);
    quillet.stop();
    quillet_frames.stop();
    if (cava) {
        cava->stop();
        cava_frames->stop();
    }
    if (!played.error.empty()) {
        std::printf("latency: %s\n", played.error.c_str());
        return 1;
    }

    const std::vector<arrival> q = quillet_frames.arrivals();
    std::printf("sound to frame, %d bursts of 1 kHz at -6 dBFS through a PulseAudio null sink, "
                "60 frames/s:\n", bursts);
    const latencies ql = measure(q, played.burst_onsets);
    print_row("quillet", ql, bursts);
    if (cava) {
        const latencies cl = measure(cava_frames->arrivals(), played.burst_onsets);
        print_row("cava", cl, bursts);
        std::printf("  cava / quillet: half of the rise %.1fx, first visible rise %.1fx (medians)\n",
                    percentile(cl.half_rise, 0.5) / percentile(ql.half_rise, 0.5),
                    percentile(cl.first_rise, 0.5) / percentile(ql.first_rise, 0.5));
    } else {
        std::printf("  (cava is not installed: no peer to compare with)\n");
    }
    std::printf("  targets: half of the rise at most 20 ms median, 30 ms p95\n");
    std::printf("quillet --pulse at 60 frames/s: %.2f%% of a core over %.1f s (target: at most "
                "1.5%%)\n",
                100.0 * (cpu_after - cpu_before) / (t1 - t0), t1 - t0);

    // The band table, from the frames of each tone's steady middle.
    const band_layout layout = make_band_layout(analysis_settings{});
    std::printf("tones at -6 dBFS through the server, gain 0 dB (a band shows (dB + 60) / 60):\n"
                "  %7s  %-22s %5s %8s %10s\n", "Hz", "band (Hz)", "peak", "level", "runner-up");
    for (std::size_t i = 0; i < played.tone_onsets.size(); ++i) {
        const double onset = played.tone_onsets[i];
        std::vector<double> sum(static_cast<std::size_t>(layout.count()));
        int frames = 0;
        for (const arrival &a : q) {
            if (a.at < onset + 0.25 || a.at > onset + tone_seconds - 0.05 ||
                a.bands.size() != sum.size())
                continue;
            for (std::size_t b = 0; b < sum.size(); ++b)
                sum[b] += a.bands[b];
            ++frames;
        }
        const int band = layout.band_of(tones[i]);
        const auto peak = static_cast<int>(std::max_element(sum.begin(), sum.end()) - sum.begin());
        double runner = 0;
        for (std::size_t b = 0; b < sum.size(); ++b)
            if (static_cast<int>(b) != peak)
                runner = std::max(runner, sum[b]);
        const double level = frames ? sum[static_cast<std::size_t>(peak)] / frames * 60 - 60 : NAN;
        const double below = frames ? (sum[static_cast<std::size_t>(peak)] - runner) / frames * 60 : NAN;
        char range[64];
        std::snprintf(range, sizeof range, "%2d [%.0f, %.0f)", band, layout.low(band), layout.high(band));
        std::printf("  %7.0f  %-22s %5d %5.1f dB %7.1f dB  %s\n", tones[i], range, peak, level, below,
                    peak == band && std::fabs(level + 6) <= 1 && below >= 3 ? "ok" : "MISSED");
    }
    return 0;
}
