// Frames of 2^24 values, the viewer's limit, with bands or samples by the
// million: every bundled plugin must read no more of them than it draws, so
// that its cost does not grow with what it ignores. The frame lies in pages
// that start out unreadable; the first read of each one faults into a
// handler that counts it and lets the read through, so the test tells how
// much of a frame a plugin read without timing it. Start at the first test.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame_limits.h"
#include "plugin_render_support.h"
#include "test_support.h"
#include "trellion_plugin.h"
#include "v2_frame.h"

namespace {

const auto *sdl = ::testing::AddGlobalTestEnvironment(new sdl_environment);

constexpr int32_t huge = 1 << 24;

// What the fault handler works with: the watched pages and how many of
// them have been read. One watched frame at a time.
struct watch {
    char *first = nullptr;
    size_t size = 0, page = 0;
    volatile sig_atomic_t pages_read = 0;
    struct sigaction previous {};
} watched;

// A read of a watched page makes it readable and counts it; any other fault
// is given back to the handler that was there before, which then sees the
// same fault again.
void on_fault(int, siginfo_t *info, void *)
{
    char *at = static_cast<char *>(info->si_addr);
    if (at >= watched.first && at < watched.first + watched.size) {
        char *page = watched.first + (at - watched.first) / watched.page * watched.page;
        if (mprotect(page, watched.page, PROT_READ) == 0) {
            watched.pages_read = watched.pages_read + 1;
            return;
        }
    }
    sigaction(SIGSEGV, &watched.previous, nullptr);
}

// A frame's values in watched pages, followed by a page that is never
// readable: the values end where it starts, so a read past them crashes.
class watched_frame {
public:
    explicit watched_frame(const std::vector<float> &values)
        : count_(static_cast<int32_t>(values.size())), page_(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
    {
        const size_t bytes = values.size() * sizeof(float);
        size_ = (bytes + page_ - 1) / page_ * page_;
        void *map = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        map_ = static_cast<char *>(map);
        values_ = map_ + (size_ - bytes);
        std::memcpy(values_, values.data(), bytes);
        mprotect(map_ + size_, page_, PROT_NONE);
        watched.first = map_;
        watched.size = size_;
        watched.page = page_;
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &watched.previous);
        forget_reads();
    }
    ~watched_frame()
    {
        if (!map_)
            return;
        sigaction(SIGSEGV, &watched.previous, nullptr);
        watched = watch{};
        munmap(map_, size_ + page_);
    }
    watched_frame(const watched_frame &) = delete;
    watched_frame &operator=(const watched_frame &) = delete;

    bool ok() const { return map_ != nullptr; }
    const void *values() const { return values_; }
    int32_t count() const { return count_; }
    long pages() const { return static_cast<long>(size_ / page_); }
    long pages_read() const { return watched.pages_read; }

    // Makes every page of the frame unreadable again and starts counting anew.
    void forget_reads()
    {
        mprotect(map_, size_, PROT_NONE);
        watched.pages_read = 0;
    }

private:
    int32_t count_;
    size_t page_, size_ = 0;
    char *map_ = nullptr, *values_ = nullptr;
};

// Loud bands that differ from band to band, and a wave that crosses zero.
float band(int64_t i) { return 0.3f + 0.6f * static_cast<float>((i * 2654435761u) >> 8 & 0xffff) / 65536.0f; }
float sample(int64_t i) { return 0.8f * std::sin(0.05f * static_cast<float>(i % 100000)); }

std::vector<float> bands_then_samples(int32_t bands, int32_t samples)
{
    std::vector<float> values(static_cast<size_t>(bands) + samples);
    for (int32_t i = 0; i < bands; ++i)
        values[i] = band(i);
    for (int32_t i = 0; i < samples; ++i)
        values[bands + i] = sample(i);
    return values;
}

// A frame of version 2 with every section: `bands` bands in each of mono,
// left and right, and waveforms as long as the 2^24 values leave room for.
std::vector<float> every_section(int32_t bands)
{
    const int32_t samples = (huge - 3 * bands - 9) / 3; // 9: the loudness, beat, pad and trailer
    v2_sections s;
    s.sections = TRELLION_SECTION_STEREO_WAVE | TRELLION_SECTION_STEREO_BANDS | TRELLION_SECTION_LOUDNESS |
                 TRELLION_SECTION_BEAT;
    const std::vector<float> values = bands_then_samples(bands, samples);
    s.bands.assign(values.begin(), values.begin() + bands);
    s.wave.assign(values.begin() + bands, values.end());
    s.left_bands = s.right_bands = s.bands;
    s.left_wave = s.right_wave = s.wave;
    s.momentary = s.short_term = -14;
    s.peak = 0.8f;
    s.strength = 1;
    return compose_v2_frame(s);
}

TEST(HugeFrames, AreReadOnlyAsFarAsPluginsDraw)
{
    const struct {
        const char *what;
        std::vector<float> (*make)();
        uint32_t extra;
    } frames[] = {
        {"2^24 bands", [] { return bands_then_samples(huge, 0); }, huge},
        {"64 bands, then 2^24 - 64 samples", [] { return bands_then_samples(64, huge - 64); }, 64},
        {"version 2, 5 * 2^20 bands a channel", [] { return every_section(5 << 20); }, 5 << 20},
        {"version 2, 64 bands, 5.6 million samples a channel", [] { return every_section(64); }, 64},
    };
    const std::vector<std::string> bundled = split_text(BUNDLED_PLUGIN_FILES, ':');
    surface_ptr screen = make_surface(800, 600);
    ASSERT_TRUE(screen);
    for (const auto &f : frames) {
        SCOPED_TRACE(f.what);
        watched_frame frame(f.make());
        ASSERT_TRUE(frame.ok());
        ASSERT_LE(frame.count(), huge);
        for (const std::string &path : bundled) {
            SCOPED_TRACE(path);
            loaded_plugin plugin(path.c_str());
            ASSERT_TRUE(plugin.ok());
            // The first frame plans the picture for its bands; the second
            // is drawn as every later one is.
            for (int i = 0; i < 2; ++i) {
                frame.forget_reads();
                plugin.render(screen.get(), frame.count(), frame.values(), f.extra);
                // What the plugins draw needs about a thousand bands a
                // channel, each on a page of its own, and a few pages of
                // samples; a plugin that reads every band or sample of a
                // channel touches far more.
                EXPECT_LE(frame.pages_read(), frame.pages() / 4)
                    << plugin.info()->name << " read " << frame.pages_read() << " of the frame's " << frame.pages()
                    << " pages in frame " << i + 1;
            }
        }
    }
}

// The plugins place frequencies among more bands than READ_BANDS by scaling
// their place among READ_BANDS, which holds while quillet's defaults make
// that many bands equally wide.
TEST(HugeFrames, PlaceFrequenciesAmongTheirBandsAsTheLayoutDoes)
{
    for (const int32_t bands : {READ_BANDS + 1, 3000, 1 << 14}) {
        for (const double hz : {TRELLION_BANDS_LOW_HZ, 50.0, 100.0, 1000.0, 10000.0, TRELLION_BANDS_HIGH_HZ}) {
            SCOPED_TRACE(::testing::Message() << bands << " bands, " << hz << " Hz");
            EXPECT_NEAR(trellion_band_position(bands, hz, TRELLION_BANDS_LOW_HZ, TRELLION_BANDS_HIGH_HZ,
                                               TRELLION_BANDS_MIN_WIDTH_HZ),
                        default_band_position(bands, hz), 1e-6 * bands);
        }
    }
}

} // namespace
