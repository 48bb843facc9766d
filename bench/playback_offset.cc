// How well quillet's picture keeps in step with the sound it plays. Plays a
// file of tone bursts with quillet through the sound server named by
// PULSE_SERVER (a private server with a null sink: bench/playback.sh starts
// one), records the default sink's monitor with fragments of 2 ms and reads
// the frames from the FIFO, timestamping both on the monotonic clock. For
// each burst it takes the moment the onset reached the sink and the moment
// the first frame that shows it (the burst's band past half its height)
// arrived, and prints the median and 95th percentile of frame minus onset,
// and quillet's CPU over the run as a share of one core.
// With "pause", quillet is stopped (SIGSTOP) for a second along the way and
// continued, and the offsets count from the first burst after that.
// PLAYBACK_OFFSET_VERBOSE=1 prints every offset on standard error.
// Usage: playback_offset QUILLET [BURSTS] [FPS] [pause]
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <glob.h>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "trellion/frame.h"

namespace {

constexpr int rate = 44100;
constexpr double burst_seconds = 0.06;
constexpr double tone_hz = 1000;

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Half a second of silence, then the bursts at −6 dBFS, 0.3 to 0.5 s apart.
std::vector<float> make_bursts(int bursts)
{
    std::vector<float> mono(static_cast<std::size_t>(rate / 2), 0.0f);
    std::uint32_t seed = 12345;
    for (int b = 0; b < bursts; ++b) {
        for (int i = 0; i < static_cast<int>(burst_seconds * rate); ++i)
            mono.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * tone_hz * i / rate)));
        seed = seed * 1664525u + 1013904223u;
        const double gap = 0.3 + 0.2 * (seed >> 8) / double(1 << 24);
        mono.resize(mono.size() + static_cast<std::size_t>(gap * rate), 0.0f);
    }
    return mono;
}

bool write_wav(const std::string &path, const std::vector<float> &mono)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> stereo;
    for (float s : mono) {
        stereo.push_back(s);
        stereo.push_back(s);
    }
    sf_writef_float(file, stereo.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(file);
    return true;
}

// Records the default sink's monitor and notes when each burst began there.
void record_onsets(std::atomic<bool> &stop, std::atomic<bool> &ready, std::vector<double> &onsets,
                   std::string &error)
{
    pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, rate, 1};
    pa_buffer_attr buffering = {};
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.fragsize = static_cast<std::uint32_t>(rate / 500 * sizeof(float)); // 2 ms
    int code = 0;
    pa_simple *monitor = pa_simple_new(nullptr, "playback_offset", PA_STREAM_RECORD,
                                       "@DEFAULT_MONITOR@", "monitor", &spec, nullptr, &buffering,
                                       &code);
    if (!monitor) {
        error = std::string("monitor: ") + pa_strerror(code);
        ready = true;
        return;
    }
    constexpr std::size_t chunk = rate / 500;
    std::vector<float> samples(chunk);
    double quiet_since = -1e9, last_read = 0;
    bool sounding = false;
    int steady_reads = 0;
    while (!stop) {
        if (pa_simple_read(monitor, samples.data(), chunk * sizeof(float), &code) < 0) {
            error = std::string("monitor: ") + pa_strerror(code);
            ready = true;
            break;
        }
        const double t = now_seconds();
        // An idle null sink renders in long blocks, and takes a while to
        // follow the small fragments asked for here: the sound may start
        // once the monitor's data comes in small steps.
        steady_reads = t - last_read < 0.01 ? steady_reads + 1 : 0;
        last_read = t;
        if (steady_reads >= 50)
            ready = true;
        const double latency = static_cast<double>(pa_simple_get_latency(monitor, &code)) * 1e-6;
        for (std::size_t i = 0; i < chunk; ++i) {
            const double at = t - latency - static_cast<double>(chunk - 1 - i) / rate;
            if (std::fabs(samples[i]) > 0.05f) {
                if (!sounding && at - quiet_since > 0.1)
                    onsets.push_back(at);
                sounding = true;
                quiet_since = at;
            } else if (at - quiet_since > 0.01) {
                sounding = false;
            }
        }
    }
    pa_simple_free(monitor);
}

bool read_exact(int fd, void *out, std::size_t size)
{
    auto *p = static_cast<std::uint8_t *>(out);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct frame_seen {
    double at;
    std::vector<float> bands;
};

// Reads frames until "[CLOSED]" or the end of the stream.
std::vector<frame_seen> read_frames(int fd)
{
    std::vector<frame_seen> frames;
    char tag[TRELLION_TAG_SIZE];
    while (read_exact(fd, tag, sizeof tag) && trellion_is_tag(tag, TRELLION_TAG_BEGIN)) {
        std::int32_t header[TRELLION_HEADER_WORDS];
        if (!read_exact(fd, header, sizeof header) || header[1] < 0 ||
            header[1] > TRELLION_RECORDING_MAX_VALUES)
            break;
        std::vector<float> values(static_cast<std::size_t>(header[1]));
        if (!read_exact(fd, values.data(), values.size() * 4) || !read_exact(fd, tag, sizeof tag))
            break;
        values.resize(std::min<std::size_t>(values.size(), static_cast<std::size_t>(header[2])));
        frames.push_back({now_seconds(), std::move(values)});
    }
    return frames;
}

// Nanoseconds the process's threads ran on a CPU.
double run_seconds(pid_t pid)
{
    glob_t found = {};
    const std::string pattern = "/proc/" + std::to_string(pid) + "/task/*/schedstat";
    double total = 0;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            std::ifstream in(found.gl_pathv[i]);
            double ns = 0;
            in >> ns;
            total += ns * 1e-9;
        }
    globfree(&found);
    return total;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const double index = p * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(index);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (index - static_cast<double>(low));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || !std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "usage: PULSE_SERVER=... %s QUILLET [BURSTS] [FPS]\n", argv[0]);
        return 2;
    }
    const int bursts = argc > 2 ? std::atoi(argv[2]) : 30;
    const std::string fps = argc > 3 ? argv[3] : "60";
    const bool pause = argc > 4 && std::strcmp(argv[4], "pause") == 0;
    char dir_template[] = "/tmp/playback-offset.XXXXXX";
    const char *dir = mkdtemp(dir_template);
    if (!dir)
        return 1;
    const std::string wav = std::string(dir) + "/bursts.wav", fifo = std::string(dir) + "/fifo";
    if (!write_wav(wav, make_bursts(bursts)) || mkfifo(fifo.c_str(), 0600) != 0) {
        std::fprintf(stderr, "cannot prepare %s\n", dir);
        return 1;
    }

    std::atomic<bool> stop{false}, ready{false};
    std::vector<double> onsets;
    std::string monitor_error;
    std::thread monitor(record_onsets, std::ref(stop), std::ref(ready), std::ref(onsets),
                        std::ref(monitor_error));
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The monitor's own timing settles a while after that.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const pid_t quillet = fork();
    if (quillet == 0) {
        execl(argv[1], argv[1], "-q", "-g", "0", "--fps", fps.c_str(), "-f", fifo.c_str(),
              wav.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    const double start = now_seconds(), cpu_start = run_seconds(quillet);
    double resumed = 0;
    std::thread pauser;
    if (pause)
        pauser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * bursts));
            kill(quillet, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            kill(quillet, SIGCONT);
            resumed = now_seconds();
        });
    std::vector<frame_seen> frames = read_frames(fd);
    if (pauser.joinable())
        pauser.join();
    const double cpu = run_seconds(quillet) - cpu_start, elapsed = now_seconds() - start;
    close(fd);
    int status = 0;
    waitpid(quillet, &status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    monitor.join();
    unlink(wav.c_str());
    unlink(fifo.c_str());
    rmdir(dir);
    if (!monitor_error.empty() || frames.empty()) {
        std::fprintf(stderr, "%s\n", monitor_error.empty() ? "no frames" : monitor_error.c_str());
        return 1;
    }

    // The burst's band: the loudest on average.
    std::vector<double> sums(frames.front().bands.size());
    for (const frame_seen &f : frames)
        for (std::size_t b = 0; b < sums.size() && b < f.bands.size(); ++b)
            sums[b] += f.bands[b];
    const auto band = static_cast<std::size_t>(std::max_element(sums.begin(), sums.end()) - sums.begin());
    float top = 0;
    for (const frame_seen &f : frames)
        top = std::max(top, band < f.bands.size() ? f.bands[band] : 0.0f);
    std::vector<double> shown;
    bool up = false;
    for (const frame_seen &f : frames) {
        const float v = band < f.bands.size() ? f.bands[band] : 0.0f;
        if (!up && v >= top / 2)
            shown.push_back(f.at);
        up = v >= top / 4 ? (up || v >= top / 2) : false;
    }
    std::vector<double> offsets;
    for (double s : shown) {
        if (s < resumed)
            continue;
        double best = 1e9;
        for (double o : onsets)
            if (std::fabs(s - o) < std::fabs(best))
                best = s - o;
        if (std::fabs(best) < 0.15)
            offsets.push_back(best * 1000);
    }
    if (std::getenv("PLAYBACK_OFFSET_VERBOSE"))
        for (double o : offsets)
            std::fprintf(stderr, "%+.1f ", o);
    if (offsets.empty()) {
        std::fprintf(stderr, "no onset matched (%zu in the monitor, %zu in the frames)\n",
                     onsets.size(), shown.size());
        return 1;
    }
    std::printf("playback offset, frame minus onset at the sink, %zu of %d bursts%s: median "
                "%+.1f ms, p95 %+.1f ms (p5 %+.1f ms)\n",
                offsets.size(), bursts, pause ? " after a pause" : "", percentile(offsets, 0.5),
                percentile(offsets, 0.95), percentile(offsets, 0.05));
    std::printf("quillet playing at %s frames/s: %.2f%% of a core over %.1f s (exit status %d)\n",
                fps.c_str(), 100 * cpu / elapsed, elapsed, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
