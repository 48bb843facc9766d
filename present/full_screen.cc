// Why: SDL2 asks the window manager for full screen (a _NET_WM_STATE message
// to the root window) and takes the window to have the display's size at
// once: it draws and puts a whole display's picture, the 800x600 one scaled
// and letterboxed. With no window manager nobody answers the message. The X
// window keeps its 800x600 and shows the top left corner of that picture
// (the letterbox, then a clipped part of the picture with most bars below
// its edge), and leaving full screen keeps SDL's display-sized picture in
// the small window. So where no window manager takes windows full screen,
// the viewer moves and sizes its window itself: over the display when it
// enters full screen, back where it was when it leaves. SDL hears of each
// change as it would from a window manager, and its picture fits again.
//
// SDL also waits up to 100 ms, in 10 ms sleeps, for a window manager to
// move and size a mapped window after each toggle. With none, every press
// of 'f' blocked the display loop that long: a burst of presses piled up
// behind it, and SDL then took the late presses for key repeat or dropped
// them from its full event queue, so the window ended in the wrong mode.
// SDL does not wait for a window that is not mapped, so without a window
// manager the window is unmapped for the toggle and mapped again at its new
// place, all at once while the server is grabbed: no typed key falls in
// between, and the notices of the unmap and the map, which SDL would take
// for a minimised window, are taken out of its queue.
#include "present_hooks.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include <vector>

#include "library_symbols.h"
#include "sdl2_runtime.h"

namespace {

// The Xlib calls made here, from the libX11 that SDL has loaded.
struct xlib {
    decltype(&XInternAtom) intern_atom;
    decltype(&XGetWindowProperty) get_window_property;
    decltype(&XFree) free;
    decltype(&XGetWindowAttributes) get_window_attributes;
    decltype(&XTranslateCoordinates) translate_coordinates;
    decltype(&XMoveResizeWindow) move_resize_window;
    decltype(&XRaiseWindow) raise_window;
    decltype(&XSetErrorHandler) set_error_handler;
    decltype(&XSync) sync;
    decltype(&XUnmapWindow) unmap_window;
    decltype(&XMapWindow) map_window;
    decltype(&XGetInputFocus) get_input_focus;
    decltype(&XSetInputFocus) set_input_focus;
    decltype(&XGrabServer) grab_server;
    decltype(&XUngrabServer) ungrab_server;
    decltype(&XCheckTypedWindowEvent) check_typed_window_event;
};

const xlib *find_xlib()
{
    static xlib found{};
    static const bool complete = [] {
        void *library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        // The reference stays: the entry points must outlive this call.
        return library && find_symbol(library, "XInternAtom", found.intern_atom) &&
               find_symbol(library, "XGetWindowProperty", found.get_window_property) &&
               find_symbol(library, "XFree", found.free) &&
               find_symbol(library, "XGetWindowAttributes", found.get_window_attributes) &&
               find_symbol(library, "XTranslateCoordinates", found.translate_coordinates) &&
               find_symbol(library, "XMoveResizeWindow", found.move_resize_window) &&
               find_symbol(library, "XRaiseWindow", found.raise_window) &&
               find_symbol(library, "XSetErrorHandler", found.set_error_handler) &&
               find_symbol(library, "XSync", found.sync) &&
               find_symbol(library, "XUnmapWindow", found.unmap_window) &&
               find_symbol(library, "XMapWindow", found.map_window) &&
               find_symbol(library, "XGetInputFocus", found.get_input_focus) &&
               find_symbol(library, "XSetInputFocus", found.set_input_focus) &&
               find_symbol(library, "XGrabServer", found.grab_server) &&
               find_symbol(library, "XUngrabServer", found.ungrab_server) &&
               find_symbol(library, "XCheckTypedWindowEvent", found.check_typed_window_event);
    }();
    return complete ? &found : nullptr;
}

// The 32-bit items of a window's property of the given type; empty when it
// has none (or the window is gone, with the error handler below).
std::vector<unsigned long> property(const xlib &x, Display *display, Window window, const char *name,
                                    Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> items;
    if (x.get_window_property(display, window, x.intern_atom(display, name, False), 0, 4096, False,
                              type, &actual, &format, &count, &after, &data) == Success &&
        actual == type && format == 32 && data) {
        const auto *values = reinterpret_cast<const unsigned long *>(data); // format 32 is longs
        items.assign(values, values + count);
    }
    if (data)
        x.free(data);
    return items;
}

int ignore_x_errors(Display *, XErrorEvent *)
{
    return 0;
}

// Whether a window manager that follows the EWMH runs and takes windows
// full screen: its check window names itself, and _NET_SUPPORTED lists
// _NET_WM_STATE_FULLSCREEN. A window manager that has died leaves the root's
// property naming a window that is gone.
bool window_manager_takes_full_screen(const xlib &x, Display *display, Window root)
{
    const auto check = property(x, display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty())
        return false;
    x.sync(display, False);
    const auto previous = x.set_error_handler(ignore_x_errors);
    const auto self = property(x, display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    x.sync(display, False);
    x.set_error_handler(previous);
    if (self.empty() || self[0] != check[0])
        return false;
    const Atom full_screen = x.intern_atom(display, "_NET_WM_STATE_FULLSCREEN", False);
    for (const unsigned long atom : property(x, display, root, "_NET_SUPPORTED", XA_ATOM))
        if (atom == full_screen)
            return true;
    return false;
}

struct placement {
    int x, y;
    unsigned w, h;
};

// Where the window is on its screen.
placement window_placement(const xlib &x, Display *display, Window window)
{
    XWindowAttributes at{};
    x.get_window_attributes(display, window, &at);
    int root_x = at.x, root_y = at.y;
    Window child = 0;
    x.translate_coordinates(display, window, at.root, 0, 0, &root_x, &root_y, &child);
    return {root_x, root_y, static_cast<unsigned>(at.width), static_cast<unsigned>(at.height)};
}

// The display SDL takes the window full screen on, in root coordinates.
bool full_screen_placement(placement &display)
{
    const sdl2::runtime *sdl = find_sdl2_runtime();
    sdl2::window *window = sdl ? sdl->get_compat_window() : nullptr;
    sdl2::rect bounds{};
    if (!window || sdl->get_display_bounds(sdl->get_window_display_index(window), &bounds) != 0 ||
        bounds.w <= 0 || bounds.h <= 0)
        return false;
    display = {bounds.x, bounds.y, static_cast<unsigned>(bounds.w), static_cast<unsigned>(bounds.h)};
    return true;
}

// The window's own unmap and map, and the focus it loses and gets back
// meanwhile, leave nothing behind: SDL would take the unmap for a minimised
// window and leave full screen for it.
void forget_remapping(const xlib &x, Display *display, Window window)
{
    x.sync(display, False);
    XEvent event;
    for (const int type : {UnmapNotify, MapNotify, FocusOut, FocusIn})
        while (x.check_typed_window_event(display, window, type, &event)) {
        }
}

// SDL's toggle on the unmapped window, then the window at its place for the
// new mode and mapped again, with the keyboard focus it had. Returns SDL's
// result.
int toggle_unmapped(const xlib &x, Display *display, Window window, SDL_Surface *screen,
                    bool entering, const placement &windowed)
{
    Window focus = 0;
    int revert_to = RevertToParent;
    x.get_input_focus(display, &focus, &revert_to);
    x.grab_server(display);
    x.unmap_window(display, window);
    const int toggled = SDL_WM_ToggleFullScreen(screen);
    placement wanted = windowed;
    if (toggled && (!entering || full_screen_placement(wanted)))
        x.move_resize_window(display, window, wanted.x, wanted.y, wanted.w, wanted.h);
    x.map_window(display, window);
    if (toggled && entering)
        x.raise_window(display, window);
    if (focus == window)
        x.set_input_focus(display, window, revert_to, CurrentTime);
    x.ungrab_server(display);
    forget_remapping(x, display, window);
    return toggled;
}

} // namespace

int toggle_full_screen(SDL_Surface *screen)
{
    const bool entering = screen && !(screen->flags & SDL_FULLSCREEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const xlib *x = find_xlib();
    const bool on_x11 = x && SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11 &&
                        info.info.x11.display && info.info.x11.window;
    if (!on_x11)
        return SDL_WM_ToggleFullScreen(screen);
    Display *display = info.info.x11.display;
    const Window window = info.info.x11.window;
    static placement windowed{};
    if (entering)
        windowed = window_placement(*x, display, window);
    XWindowAttributes at{};
    x->get_window_attributes(display, window, &at);
    if (window_manager_takes_full_screen(*x, display, at.root))
        return SDL_WM_ToggleFullScreen(screen);
    return toggle_unmapped(*x, display, window, screen, entering, windowed);
}
