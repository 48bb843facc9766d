// The fast present under Xvfb. Every bundled plugin shows the same picture
// with it and without it (TRELLION_FAST_PRESENT=0): after the same frames,
// after 'f' twice and after an expose. What reaches the X server tells the
// paths apart, as the DAMAGE extension reports every put into the window:
// the fast present puts stavelet's updated rectangles alone, and what it
// leaves to SDL (a scaled window, full screen) gets SDL's whole-window puts
// and the same picture.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool...) would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "screenshot.h"
#include "stream_script.h"
#include "synthetic_frames.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

const char *const screen_size = "1920x1080x24";

bool on_path(const char *program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> bundled_plugins()
{
    std::vector<std::string> paths;
    std::istringstream list(BUNDLED_PLUGINS);
    for (std::string path; std::getline(list, path, ':');)
        paths.push_back(path);
    return paths;
}

std::string plugin_name(const std::string &path)
{
    const std::string file = path.substr(path.rfind('/') + 1);
    return file.substr(0, file.find('.'));
}

std::string synthetic_frame_bytes(int index)
{
    synthetic_frame frame;
    make_synthetic_frame(index, frame);
    std::vector<uint32_t> words(frame.values.size());
    std::memcpy(words.data(), frame.values.data(), words.size() * sizeof(uint32_t));
    return frame_bytes(words, frame.extra);
}

// Puts into the viewer's window as the X server saw them.
struct puts_seen {
    int whole = 0;   // covering the whole window
    int partial = 0; // any smaller rectangle
};

// The test's own connection to the display, watching the viewer's window.
class window_watch {
public:
    window_watch(const std::string &display, Window window) : window_(window)
    {
        x_ = XOpenDisplay(display.c_str());
        int error_base = 0;
        if (x_ && XDamageQueryExtension(x_, &event_base_, &error_base))
            damage_ = XDamageCreate(x_, window_, XDamageReportRawRectangles);
    }
    ~window_watch()
    {
        if (x_)
            XCloseDisplay(x_);
    }
    window_watch(const window_watch &) = delete;
    window_watch &operator=(const window_watch &) = delete;

    bool ready() const { return x_ && damage_; }

    // The puts since the last call.
    puts_seen take_puts()
    {
        puts_seen seen;
        XSync(x_, False);
        while (XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
            if (event.type != event_base_ + XDamageNotify)
                continue;
            const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
            if (damage.area.width >= damage.geometry.width && damage.area.height >= damage.geometry.height)
                ++seen.whole;
            else
                ++seen.partial;
        }
        return seen;
    }

    // Covers the window with a white one for a moment: the viewer's window
    // keeps no picture of its own (no backing store), so white stays where
    // the viewer does not repaint after the expose.
    void cover_and_uncover()
    {
        XWindowAttributes at{};
        XGetWindowAttributes(x_, window_, &at);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(x_, window_, at.root, 0, 0, &x, &y, &child);
        XSetWindowAttributes set{};
        set.override_redirect = True;
        set.background_pixel = WhitePixel(x_, DefaultScreen(x_));
        const Window cover = XCreateWindow(x_, at.root, x, y, at.width, at.height, 0, CopyFromParent,
                                           InputOutput, CopyFromParent,
                                           CWOverrideRedirect | CWBackPixel, &set);
        XMapRaised(x_, cover);
        XSync(x_, False);
        std::this_thread::sleep_for(200ms);
        XDestroyWindow(x_, cover);
        XSync(x_, False);
    }

private:
    Display *x_ = nullptr;
    Window window_;
    int event_base_ = 0;
    Damage damage_ = 0;
};

// A viewer under Xvfb with one plugin, fed the synthetic frames by the test.
class viewer_session {
public:
    viewer_session(const std::string &display, const scoped_temp_dir &home, const std::string &plugin,
                   const std::vector<std::string> &env)
        : display_(display), home_(home)
    {
        const std::string fifo = home.file("quillet.fifo");
        unlink(fifo.c_str());
        mkfifo(fifo.c_str(), 0600);
        std::vector<std::string> environment = {"SDL_VIDEODRIVER", "DISPLAY=" + display,
                                                "HOME=" + home.path()};
        environment.insert(environment.end(), env.begin(), env.end());
        viewer_ = std::make_unique<background_process>(
            std::vector<std::string>{TRELLION_BIN, "-c", home.file("trellion.conf"), "-p", plugin, "-f", fifo},
            environment, home.file("viewer.log"));
        writer_ = open_fifo_writer(fifo);
        const process_result found = xdotool({"search", "--sync", "--pid", std::to_string(viewer_->pid())});
        window_ = found.out.substr(0, found.out.find('\n'));
        if (!window_.empty()) {
            watch_ = std::make_unique<window_watch>(display, std::stoul(window_));
            xdotool({"windowfocus", "--sync", window_});
        }
    }
    ~viewer_session()
    {
        if (writer_ >= 0)
            close(writer_);
    }
    viewer_session(const viewer_session &) = delete;
    viewer_session &operator=(const viewer_session &) = delete;

    bool ready() const { return writer_ >= 0 && watch_ && watch_->ready(); }
    window_watch &watch() { return *watch_; }
    std::string log() const { return read_file(home_.file("viewer.log")); }

    // Frames first .. first+n-1, one every 20 ms; returns once the viewer has
    // read them all and has had the time to show the last one.
    void send_frames(int first, int n)
    {
        for (int i = first; i < first + n; ++i) {
            const std::string bytes = synthetic_frame_bytes(i);
            if (write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                return;
            std::this_thread::sleep_for(20ms);
        }
        int queued = 1;
        for (int i = 0; i < 1000 && ioctl(writer_, FIONREAD, &queued) == 0 && queued > 0; ++i)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(300ms);
    }

    void press(const char *key)
    {
        xdotool({"key", key});
        std::this_thread::sleep_for(600ms); // the window changes mode and size
    }

    screenshot shot() { return take_screenshot(display_, home_.file("shot.ppm")); }

private:
    process_result xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/env", "xdotool"});
        return run_process(args, {"DISPLAY=" + display_}, 10);
    }

    std::string display_;
    const scoped_temp_dir &home_;
    std::unique_ptr<background_process> viewer_;
    int writer_ = -1;
    std::string window_;
    std::unique_ptr<window_watch> watch_;
};

class FastPresent : public testing::Test {
protected:
    scoped_temp_dir home;
    std::unique_ptr<virtual_display> xvfb;

    void SetUp() override
    {
        if (!on_path("Xvfb") || !on_path("xdotool") || !on_path("import"))
            GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
        write_file(home.file("trellion.conf"), "");
        xvfb = std::make_unique<virtual_display>(home.file("xvfb.log"), screen_size);
        ASSERT_FALSE(xvfb->name().empty()) << read_file(home.file("xvfb.log"));
    }
};

class IdenticalPictures : public FastPresent, public testing::WithParamInterface<std::string> {};

// The pictures of one run: after frames, after 'f' twice (frames in full
// screen and after), after an expose.
struct pictures {
    screenshot frames, full_screen_twice, exposed;
};

TEST_P(IdenticalPictures, WithAndWithoutTheFastPresent)
{
    const auto run = [&](const std::vector<std::string> &env) {
        pictures p;
        viewer_session viewer(xvfb->name(), home, GetParam(), env);
        EXPECT_TRUE(viewer.ready()) << viewer.log();
        if (!viewer.ready())
            return p;
        viewer.send_frames(0, 60);
        p.frames = viewer.shot();
        viewer.press("f");
        viewer.send_frames(60, 30);
        viewer.press("f");
        viewer.send_frames(90, 30);
        p.full_screen_twice = viewer.shot();
        viewer.watch().cover_and_uncover();
        std::this_thread::sleep_for(400ms);
        p.exposed = viewer.shot();
        EXPECT_EQ(std::string::npos, viewer.log().find("ERROR")) << viewer.log();
        return p;
    };
    const pictures fast = run({});
    const pictures sdl = run({"TRELLION_FAST_PRESENT=0"});
    ASSERT_GT(fast.frames.w, 0);
    EXPECT_TRUE(fast.frames == sdl.frames);
    EXPECT_TRUE(fast.full_screen_twice == sdl.full_screen_twice);
    EXPECT_TRUE(fast.exposed == sdl.exposed);
    // The expose is repaired on both paths: nothing changed but the cover.
    EXPECT_TRUE(fast.exposed == fast.full_screen_twice);
    EXPECT_TRUE(sdl.exposed == sdl.full_screen_twice);
}

INSTANTIATE_TEST_SUITE_P(BundledPlugins, IdenticalPictures, testing::ValuesIn(bundled_plugins()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             return plugin_name(info.param);
                         });

// stavelet updates a few rectangles a frame: the fast present puts them
// alone where SDL's software renderer shows the window unscaled; SDL's own
// present, and every case the fast present leaves to it, put the whole
// window. The pictures agree either way.
TEST_F(FastPresent, PutsTheUpdatedRectanglesAloneOrLeavesTheWholeWindowToSdl)
{
    const struct {
        const char *name;
        std::vector<std::string> env;
        bool full_screen;
        bool fast; // whether the fast present takes this case
    } cases[] = {
        {"window", {}, false, true},
        {"scaled window", {"SDL12COMPAT_WINDOW_SCALING=1.5"}, false, false},
        {"full screen", {}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](bool fast_present, puts_seen &seen) {
            std::vector<std::string> env = c.env;
            if (!fast_present)
                env.push_back("TRELLION_FAST_PRESENT=0");
            viewer_session viewer(xvfb->name(), home, STAVELET_SO, env);
            EXPECT_TRUE(viewer.ready()) << viewer.log();
            if (!viewer.ready())
                return screenshot{};
            if (c.full_screen)
                viewer.press("f");
            viewer.send_frames(0, 20); // the first pictures are whole
            viewer.watch().take_puts();
            viewer.send_frames(20, 40);
            seen = viewer.watch().take_puts();
            return viewer.shot();
        };
        puts_seen fast, sdl;
        const screenshot fast_shot = run(true, fast);
        const screenshot sdl_shot = run(false, sdl);
        ASSERT_GT(fast_shot.w, 0);
        EXPECT_TRUE(fast_shot == sdl_shot);
        EXPECT_GE(sdl.whole, 20);
        EXPECT_EQ(0, sdl.partial);
        if (c.fast) {
            EXPECT_EQ(0, fast.whole);
            EXPECT_GE(fast.partial, 40);
        } else {
            EXPECT_GE(fast.whole, 20);
            EXPECT_EQ(0, fast.partial);
        }
    }
}

} // namespace
