// The fast present in this process, on a real window under Xvfb at
// 1920x1080 with SDL's software renderer, in the window and in full screen
// (toggle_full_screen, no window manager). The test links the viewer's
// SDL_UpdateRects, SDL_UpdateRect and SDL_Flip as the viewer does and finds
// SDL's own beside them, then makes the same calls both ways and reads what
// the window shows: rectangles that overhang the screen or are empty show
// the pixels SDL's path shows, every 565 value included, and each call is
// counted as taken by the fast present, with the eight-pixel conversion.

// Before Xlib, whose None would clash with gtest's.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fast_present.h"
#include "present_hooks.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr int screen_w = 800, screen_h = 600;

// One way to update the screen: the viewer's functions or SDL's own.
struct update_functions {
    void (*rects)(SDL_Surface *, int, SDL_Rect *);
    void (*rect)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32);
};

const update_functions fast_present = {SDL_UpdateRects, SDL_UpdateRect};

// SDL's own SDL_UpdateRects, the next definition after this executable's.
// SDL's SDL_UpdateRect hands its rectangle to SDL_UpdateRects, which is the
// viewer's here: what it is compared with is how the viewer's own
// SDL_UpdateRect makes that rectangle.
update_functions sdls_own()
{
    return {reinterpret_cast<decltype(update_functions::rects)>(dlsym(RTLD_NEXT, "SDL_UpdateRects")),
            reinterpret_cast<decltype(update_functions::rect)>(dlsym(RTLD_NEXT, "SDL_UpdateRect"))};
}

// Xvfb, SDL's window on it and a connection of the test's own that reads the
// window. One a process: SDL starts once.
class window_session {
public:
    window_session() : xvfb_(home_.file("xvfb.log"), "1920x1080x24")
    {
        if (xvfb_.name().empty())
            return;
        setenv("DISPLAY", xvfb_.name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // What the viewer asks for without a GPU, set here whatever the
        // machine has: the fast present serves SDL's software renderer.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        unsetenv("TRELLION_FAST_PRESENT");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        sdl_started_ = true;
        screen_ = SDL_SetVideoMode(screen_w, screen_h, 16, SDL_SWSURFACE);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        x_ = XOpenDisplay(xvfb_.name().c_str());
        if (!screen_ || !x_ || SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
            return;
        window_ = info.info.x11.window;
        for (int i = 0; i < 200 && !viewable(); ++i)
            settle(10ms);
    }
    ~window_session()
    {
        if (x_)
            XCloseDisplay(x_);
        if (sdl_started_)
            SDL_Quit();
    }
    window_session(const window_session &) = delete;
    window_session &operator=(const window_session &) = delete;

    bool ready() { return window_ && viewable(); }
    SDL_Surface *screen() const { return screen_; }

    // Into full screen or out of it, and waits until SDL and the window
    // have taken the new size.
    bool set_full_screen(bool full)
    {
        if (((screen_->flags & SDL_FULLSCREEN) != 0) != full && !toggle_full_screen(screen_))
            return false;
        const int want_w = full ? 1920 : screen_w;
        for (int i = 0; i < 200 && shown().w != want_w; ++i)
            settle(10ms);
        settle(300ms);
        return shown().w == want_w;
    }

    // Lets SDL handle its events (and present what it has pending).
    static void settle(std::chrono::milliseconds pause)
    {
        std::this_thread::sleep_for(pause);
        SDL_PumpEvents();
    }

    struct picture {
        int w = 0, h = 0;
        std::vector<uint32_t> pixels;
        bool operator==(const picture &) const = default;
    };

    // What the window shows.
    picture shown()
    {
        XWindowAttributes at{};
        XGetWindowAttributes(x_, window_, &at);
        picture p{at.width, at.height, {}};
        XImage *image = XGetImage(x_, window_, 0, 0, static_cast<unsigned>(at.width),
                                  static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        p.pixels.reserve(static_cast<size_t>(p.w) * p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                p.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return p;
    }

private:
    bool viewable()
    {
        XWindowAttributes at{};
        return XGetWindowAttributes(x_, window_, &at) && at.map_state == IsViewable;
    }

    scoped_temp_dir home_;
    virtual_display xvfb_;
    bool sdl_started_ = false;
    SDL_Surface *screen_ = nullptr;
    Display *x_ = nullptr;
    Window window_ = 0;
};

window_session &session()
{
    static window_session s;
    return s;
}

// Two pictures of the screen: what it holds before an update, and what it
// holds when the update is made, so that the window shows where the update
// reached. `after` holds every one of the 65536 values of a 565 pixel.
uint16_t before(int x, int y)
{
    return static_cast<uint16_t>((y * screen_w + x) * 12345u + 777u);
}

uint16_t after(int x, int y)
{
    return static_cast<uint16_t>((y * screen_w + x) * 40503u);
}

void fill(SDL_Surface *screen, uint16_t (*pixel)(int, int))
{
    SDL_LockSurface(screen);
    for (int y = 0; y < screen->h; ++y) {
        auto *row = reinterpret_cast<uint16_t *>(static_cast<uint8_t *>(screen->pixels) + y * screen->pitch);
        for (int x = 0; x < screen->w; ++x)
            row[x] = pixel(x, y);
    }
    SDL_UnlockSurface(screen);
}

struct update_case {
    const char *name;
    std::vector<SDL_Rect> rects; // for SDL_UpdateRects, unless `single`
    bool single = false;         // SDL_UpdateRect with `rect`
    struct {
        Sint32 x, y;
        Uint32 w, h;
    } rect = {0, 0, 0, 0};
};

const update_case update_cases[] = {
    {"left and top overhang", {{-30, -20, 100, 80}}},
    {"right overhang", {{760, 100, 100, 50}}},
    {"bottom overhang", {{200, 560, 120, 100}}},
    {"corner overhang", {{780, 590, 64, 64}}},
    {"larger than the screen", {{-32768, -32768, 65535, 65535}}},
    {"from the origin, huge", {{0, 0, 65535, 65535}}},
    {"all zeros: the whole screen", {{0, 0, 0, 0}}},
    {"empty or outside", {{300, 300, 0, 40}, {300, 300, 40, 0}, {900, 100, 50, 50}, {100, 700, 50, 50},
                          {-200, 100, 150, 50}}},
    {"several, narrow ones too", {{-5, 10, 30, 30}, {790, 300, 20, 20}, {400, 595, 17, 9}, {100, 100, 1, 1},
                                  {600, 50, 7, 3}}},
    {"SDL_UpdateRect of zeros: the whole screen", {}, true, {0, 0, 0, 0}},
    {"SDL_UpdateRect overhanging", {}, true, {770, 580, 100, 100}},
    {"SDL_UpdateRect at negative x and y", {}, true, {-10, -10, 50, 50}},
};

// Shows `before` whole, then `after` with the update, and returns what the
// window shows then.
window_session::picture show_update(const update_functions &with, const update_case &c)
{
    SDL_Surface *screen = session().screen();
    SDL_Rect whole = {0, 0, screen_w, screen_h};
    fill(screen, before);
    // An update that SDL_UpdateRect hands to the viewer's SDL_UpdateRects
    // starts from the viewer's whole picture.
    (c.single ? fast_present : with).rects(screen, 1, &whole);
    fill(screen, after);
    std::vector<SDL_Rect> rects = c.rects;
    if (c.single)
        with.rect(screen, c.rect.x, c.rect.y, c.rect.w, c.rect.h);
    else
        with.rects(screen, static_cast<int>(rects.size()), rects.data());
    // SDL presents with its next event pump, at most once per 15 ms; the
    // fast present at once.
    window_session::settle(20ms);
    window_session::settle(20ms);
    return session().shown();
}

// Where two pictures of the same size differ.
std::string differences(const window_session::picture &a, const window_session::picture &b)
{
    int n = 0, x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a.pixels[static_cast<size_t>(y) * a.w + x] != b.pixels[static_cast<size_t>(y) * a.w + x]) {
                ++n;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return std::to_string(n) + " pixels differ, within columns " + std::to_string(x0) + ".." +
           std::to_string(x1) + " and rows " + std::to_string(y0) + ".." + std::to_string(y1);
}

class UpdateRects : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (find_on_path("Xvfb").empty())
            GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(session().ready());
        ASSERT_TRUE(session().set_full_screen(GetParam()));
        // The first call after a change of setup goes through SDL whole, and
        // SDL may hear of a change of size after it: on until two calls in
        // a row take the fast path.
        for (int fast_calls = 0, i = 0; fast_calls < 2 && i < 50; ++i) {
            const long full = get_present_counts().full;
            SDL_UpdateRect(session().screen(), 0, 0, 0, 0);
            window_session::settle(20ms);
            fast_calls = get_present_counts().full == full ? fast_calls + 1 : 0;
        }
    }
};

TEST_P(UpdateRects, OverhangingAndEmptyRectanglesShowWhatSdlShows)
{
    const update_functions sdl = sdls_own();
    ASSERT_TRUE(sdl.rects && sdl.rect) << dlerror();
    for (const update_case &c : update_cases) {
        SCOPED_TRACE(c.name);
        const present_counts counts = get_present_counts();
        const window_session::picture fast = show_update(fast_present, c);
        const present_counts fast_counts = get_present_counts();
        const window_session::picture own = show_update(sdl, c);
        ASSERT_GT(fast.w, 0);
        EXPECT_TRUE(fast == own) << differences(fast, own);
        // Both calls, the whole screen and the update, put into the window
        // by the fast present.
        EXPECT_EQ(counts.direct + 2, fast_counts.direct);
        EXPECT_EQ(counts.full, fast_counts.full);
        EXPECT_EQ(counts.library, fast_counts.library);
        EXPECT_EQ(pixel_conversion::eight_at_a_time, get_pixel_conversion());
    }
}

// The screen holds every 565 value; the eight-pixel conversion is the one
// in use and shows each as SDL does.
TEST_P(UpdateRects, EveryPixelValueShowsAsSdlShowsIt)
{
    SDL_Surface *screen = session().screen();
    fill(screen, after);
    const long direct = get_present_counts().direct;
    SDL_Flip(screen);
    EXPECT_EQ(direct + 1, get_present_counts().direct);
    EXPECT_EQ(pixel_conversion::eight_at_a_time, get_pixel_conversion());
    const window_session::picture fast = session().shown();
    SDL_Rect whole = {0, 0, screen_w, screen_h};
    sdls_own().rects(screen, 1, &whole);
    window_session::settle(20ms);
    window_session::settle(20ms);
    const window_session::picture own = session().shown();
    ASSERT_GT(fast.w, 0);
    EXPECT_TRUE(fast == own);
}

INSTANTIATE_TEST_SUITE_P(Setup, UpdateRects, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "full_screen" : "window";
                         });

} // namespace
