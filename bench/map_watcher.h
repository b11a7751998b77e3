#pragma once

// The operator's desktop seen from the X server in DISPLAY: a top-level
// window being mapped, found by its title, and clicked through XTEST.

#include "bench_support.h"

#include <xcb/xcb.h>

#include <optional>
#include <string>

namespace bench {

// Watches the X server for a top-level window with a given title being
// mapped: what `xdotool search --sync --onlyvisible --name '^Form1$'` waits
// for, seen as the MapNotify event instead of by xdotool's half-second
// polling. Ends the program when there is no X server to watch.
class MapWatcher
{
public:
    MapWatcher();
    ~MapWatcher();
    MapWatcher(const MapWatcher &) = delete;
    MapWatcher &operator=(const MapWatcher &) = delete;

    // Time the window was seen mapped, or nullopt at the deadline.
    std::optional<Clock::time_point> waitMapped(const std::string &title,
                                                Clock::time_point deadline);
    // A mapped top-level window with this title, or 0.
    xcb_window_t findWindow(const std::string &title);
    // A left click at a point of the window, through XTEST as a mouse would
    // give it; the click happens at the release.
    void click(xcb_window_t window, int x, int y);
    // Events left from earlier runs (unmaps, destroys) are of no interest.
    void discardPending();

private:
    std::string titleOf(xcb_window_t w);

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace bench
