/*
 * Watches and drives the X server in DISPLAY over one xcb connection. The constructor selects
 * SubstructureNotify on the root, so a MapNotify for each top-level window queues on that
 * connection. waitMapped drains that queue and sleeps on the connection's descriptor until the
 * title shows up or the deadline passes, so discardPending belongs before each wait. findWindow
 * and click act on windows already mapped.
 */
#include "map_watcher.h"

#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <poll.h>

namespace bench {

MapWatcher::MapWatcher()
{
    int screenNumber = 0;
    m_c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_c))
        fail("cannot connect to the X server in DISPLAY");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    // xcb_connect sets screenNumber from DISPLAY's screen part, and the roots iterator is stepped
    // that many times to reach it.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    // Without SubstructureNotify on the root, no MapNotify for its children would reach this
    // client. The flush sends the request before any program is started.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_c);
}

MapWatcher::~MapWatcher()
{
    xcb_disconnect(m_c);
}

std::optional<Clock::time_point> MapWatcher::waitMapped(const std::string &title,
                                                        Clock::time_point deadline)
{
    const int fd = xcb_get_file_descriptor(m_c);
    for (;;) {
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            // The stamp is taken when the event leaves the queue, before titleOf's round trip adds
            // to it.
            const auto seen = Clock::now();
            // The high bit of response_type marks an event sent with SendEvent; masking it lets
            // those count as maps too.
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t w = reinterpret_cast<xcb_map_notify_event_t *>(e)->window;
            std::free(e);
            if (mapped && titleOf(w) == title)
                return seen;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - Clock::now());
        // The remaining time is truncated to whole milliseconds, so less than 1 ms left ends the
        // wait with nullopt.
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
    }
}

xcb_window_t MapWatcher::findWindow(const std::string &title)
{
    xcb_window_t found = 0;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(
            m_c, xcb_get_window_attributes(m_c, children[i]), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (viewable && titleOf(children[i]) == title)
            found = children[i];
    }
    std::free(tree);
    return found;
}

void MapWatcher::click(xcb_window_t window, int x, int y)
{
    // With no source window, the pointer moves to x,y in the window's own coordinates. The faked
    // button 1 events carry no position and land where the pointer is.
    xcb_warp_pointer(m_c, XCB_NONE, window, 0, 0, 0, 0, int16_t(x), int16_t(y));
    xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_c);
}

void MapWatcher::discardPending()
{
    while (xcb_generic_event_t *e = xcb_poll_for_event(m_c))
        std::free(e);
}

std::string MapWatcher::titleOf(xcb_window_t w)
{
    // This reads WM_NAME of any type, up to 256 32-bit units. A missing property or a failed reply
    // gives an empty title.
    xcb_get_property_cookie_t cookie = xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(m_c, cookie, nullptr);
    std::string title;
    if (reply) {
        title.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                     size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
    }
    return title;
}

} // namespace bench
