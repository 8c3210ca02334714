/*
 * Works on an X11 window given by its id: copies its on-screen part as RGBA, asks the window
 * manager to minimise it, or resets its cursor. Each public function opens its own connection and
 * closes it on return, so calls share no state. Capturing first checks that the window is viewable
 * and its pixel format can be decoded, then clips it to the screen and converts the pixels. The
 * other two send requests that have no reply, so they finish with a round trip.
 */
#include "ForeignWindow.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb_connect returns an object even when it fails, so the destructor disconnects in both cases
// and Ok() must be tested before use.
struct Connection {
    Connection() : c(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    bool Ok() const { return xcb_connection_has_error(c) == 0; }
    xcb_connection_t* c;
};

// XCB replies are malloc'd and owned by the caller, hence free as the deleter. The callers pass
// null for the error, so a failed request shows only as an empty pointer.
template <typename Reply>
std::unique_ptr<Reply, decltype(&free)> Take(Reply* reply)
{
    return std::unique_ptr<Reply, decltype(&free)>(reply, &free);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto reply = Take(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The screen whose root holds the window.
xcb_screen_t* ScreenOf(xcb_connection_t* c, xcb_window_t root)
{
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        if (it.data->root == root) {
            return it.data;
        }
    }
    return nullptr;
}

const xcb_visualtype_t* VisualOf(const xcb_screen_t* screen, xcb_visualid_t id)
{
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id) {
                return v.data;
            }
        }
    }
    return nullptr;
}

// Storage can be wider than the depth: depth 24 is commonly kept in 32 bits. 0 means no format
// matches, which the capture's test for 32 rejects.
int BitsPerPixel(xcb_connection_t* c, uint8_t depth)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth) {
            return f.data->bits_per_pixel;
        }
    }
    return 0;
}

// A channel of a pixel by its mask, as 8 bits.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    // With no bits set, __builtin_ctz is undefined and the division below would be by zero.
    if (mask == 0) {
        return 0;
    }
    const int shift = __builtin_ctz(mask);
    const uint32_t top = mask >> shift;
    // Scales a field of any width to 0..255: mask 0xF800 gives shift 11 and top 31, so a field of
    // 31 becomes 255 and 16 becomes 4080 / 31 = 131.
    return static_cast<uint8_t>(((pixel >> shift) & top) * 255u / top);
}

// Sends a window manager's request about the window, the way ICCCM and EWMH clients send one: to the root,
// for whoever redirects its children.
void AskWindowManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                      const uint32_t (&data)[5])
{
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    memcpy(event.data.data32, data, sizeof(data));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

// Waits until the server has taken every request sent so far; false when the connection broke.
bool RoundTrip(xcb_connection_t* c)
{
    // The answer itself is unused. Waiting for it flushes the queued requests, which could
    // otherwise still be unsent when the connection closes.
    auto reply = Take(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return reply != nullptr;
}

}  // namespace

// On success rgba holds width * height * 4 bytes without row padding, sized to the clipped part;
// on failure no output is touched.
bool Win_CaptureForeignWindow(uint32_t window, std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height)
{
    Connection connection;
    if (!connection.Ok() || window == 0) {
        return false;
    }
    xcb_connection_t* c = connection.c;
    auto attributes = Take(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    auto geometry = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE || geometry->width == 0 ||
        geometry->height == 0) {
        return false;
    }
    const xcb_screen_t* screen = ScreenOf(c, geometry->root);
    const xcb_visualtype_t* visual = screen ? VisualOf(screen, attributes->visual) : nullptr;
    // A window whose screen was not found also stops here, before the screen's size is read below.
    if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) ||
        BitsPerPixel(c, geometry->depth) != 32 ||
        xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return false;
    }
    // The server gives only what lies on the screen: the part of the window there.
    auto at = Take(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0),
                                                   nullptr));
    if (!at) {
        return false;
    }
    // Window coordinates of the visible part: a window 800 wide at x = -100 on a 1920-wide screen
    // gives left 100 and right min(800, 2020) = 800, so w is 700.
    const int left = std::max(0, -at->dst_x);
    const int top = std::max(0, -at->dst_y);
    const int right = std::min<int>(geometry->width, screen->width_in_pixels - at->dst_x);
    const int bottom = std::min<int>(geometry->height, screen->height_in_pixels - at->dst_y);
    if (right <= left || bottom <= top) {
        return false;
    }
    const uint16_t w = static_cast<uint16_t>(right - left);
    const uint16_t h = static_cast<uint16_t>(bottom - top);
    auto image = Take(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(left), static_cast<int16_t>(top), w,
                      h, ~0u),
        nullptr));
    const size_t pixels = static_cast<size_t>(w) * h;
    if (!image || static_cast<size_t>(xcb_get_image_data_length(image.get())) < pixels * 4) {
        return false;
    }
    const uint8_t* data = xcb_get_image_data(image.get());
    rgba.resize(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t pixel;
        memcpy(&pixel, data + i * 4, 4);
        rgba[i * 4 + 0] = Channel(pixel, visual->red_mask);
        rgba[i * 4 + 1] = Channel(pixel, visual->green_mask);
        rgba[i * 4 + 2] = Channel(pixel, visual->blue_mask);
        rgba[i * 4 + 3] = 0xFF;
    }
    *width = w;
    *height = h;
    return true;
}

// True means the server took both messages, not that a window manager acted on them.
bool Win_MinimizeForeignWindow(uint32_t window)
{
    Connection connection;
    if (!connection.Ok()) {
        return false;
    }
    xcb_connection_t* c = connection.c;
    auto geometry = Take(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) {
        return false;
    }
    const uint32_t kRemove = 0, kFromApplication = 1, kIconicState = 3;
    const uint32_t leaveFullScreen[5] = {kRemove, Atom(c, "_NET_WM_STATE_FULLSCREEN"), 0, kFromApplication, 0};
    AskWindowManager(c, geometry->root, window, Atom(c, "_NET_WM_STATE"), leaveFullScreen);
    const uint32_t iconic[5] = {kIconicState, 0, 0, 0, 0};
    AskWindowManager(c, geometry->root, window, Atom(c, "WM_CHANGE_STATE"), iconic);
    return RoundTrip(c);
}

bool Win_ShowForeignCursor(uint32_t window)
{
    Connection connection;
    if (!connection.Ok()) {
        return false;
    }
    const uint32_t none = XCB_CURSOR_NONE;
    // With no cursor of its own, the window shows its parent's, which replaces a blank one it may
    // have set.
    xcb_change_window_attributes(connection.c, window, XCB_CW_CURSOR, &none);
    return RoundTrip(connection.c);
}
