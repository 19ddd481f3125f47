/*
 * Takes the screen's picture through Qt and lists the windows on it through xcb, front to back,
 * for picking. A grab first fetches the picture, then walks the stacking order from the top, and
 * for each viewable window works out its rectangle with the manager's frame and a layer. The xcb
 * calls wait for their replies one by one, and a window whose replies are missing is left out. The
 * result reaches the callback before grab returns.
 */
#include "screenshot/ScreenGrabber.h"

#include "core/Logging.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace velune {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Xcb replies are allocated with malloc and belong to the caller, so they are released with free;
// a null reply passes through and is tested by the caller.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

// The argument 1 asks only for an atom that already exists. A name nobody has registered gives
// XCB_ATOM_NONE, which listProperty turns into an empty list.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto reply = owned(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A list property of 32-bit values (windows, atoms, cardinals); empty when absent.
std::vector<uint32_t> listProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    // The length counts 32-bit units, so at most 4096 values are read.
    auto reply = owned(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    // An absent property comes back as a reply with another type and format, so this check also
    // covers it and keeps the cast below valid.
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes make 3 values. The values are copied because the reply is
    // freed on return.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The windows on screen, bottom to top: the window manager's stacking list, or the root's
// children (the X tree) where no window manager keeps one.
std::vector<xcb_window_t> stackingOrder(xcb_connection_t* c, xcb_window_t root, bool* managed)
{
    const std::vector<uint32_t> stacking =
        listProperty(c, root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    *managed = !stacking.empty();
    // The flag tells the caller whether these are the manager's client windows, which have frames
    // to add, or plain children of the root.
    if (*managed)
        return {stacking.begin(), stacking.end()};
    auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

class X11ScreenGrabber : public ScreenGrabber {
public:
    explicit X11ScreenGrabber(xcb_connection_t* connection) : m_c(connection) {}

    void grab(QScreen* screen, std::function<void(std::optional<FrozenScreen>)> done) override
    {
        // The callback is answered on this path too, as a caller may be waiting for it.
        if (!screen)
            return done(std::nullopt);
        // The X server's picture of the screen's area of the root window (the pixmap carries the
        // screen's pixel ratio).
        const QPixmap picture = screen->grabWindow(0);
        if (picture.isNull()) {
            Log::error(QStringLiteral("screenshot: the X server gave no picture of the screen"));
            return done(std::nullopt);
        }
        FrozenScreen frozen;
        frozen.image = picture.toImage();
        // Window coordinates are logical points; the picture has the screen's pixels.
        if (screen->geometry().width() > 0)
            frozen.image.setDevicePixelRatio(qreal(frozen.image.width()) / screen->geometry().width());
        // The windows are read after the picture, so one that moves in between can differ slightly
        // from what the picture shows.
        frozen.windows = windows(screen->devicePixelRatio());
        done(std::move(frozen));
    }

private:
    QList<capture::WindowDescription> windows(qreal ratio) const
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        bool managed = false;
        const std::vector<xcb_window_t> order = stackingOrder(m_c, root, &managed);
        const xcb_atom_t typeAtom = atom(m_c, "_NET_WM_WINDOW_TYPE");
        const xcb_atom_t dock = atom(m_c, "_NET_WM_WINDOW_TYPE_DOCK");
        const xcb_atom_t desktop = atom(m_c, "_NET_WM_WINDOW_TYPE_DESKTOP");
        const xcb_atom_t extentsAtom = atom(m_c, "_NET_FRAME_EXTENTS");

        QList<capture::WindowDescription> frontToBack;
        // The order runs bottom to top, so walking it backwards puts the frontmost window first.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const xcb_window_t w = *it;
            auto attributes = owned(xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr));
            // Unmapped windows, and input-only ones that draw nothing, cannot be seen in the
            // picture and are not offered for picking.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
                || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
                continue;
            auto geometry = owned(xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr));
            // The geometry reply gives a position relative to the parent, which may be a frame
            // window; translating the window's own origin gives its place on the root.
            auto at = owned(xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, root, 0, 0), nullptr));
            // A window can be destroyed between the listing and these requests; its replies are
            // then null.
            if (!geometry || !at)
                continue;
            qreal x = at->dst_x, y = at->dst_y, width = geometry->width, height = geometry->height;
            // A managed window is shown with the manager's frame around it.
            if (managed) {
                const std::vector<uint32_t> e = listProperty(m_c, w, extentsAtom, XCB_ATOM_CARDINAL);
                // The extents are left, right, top, bottom. A window at (100, 130) of 800x600 with
                // extents 1, 1, 30, 1 becomes (99, 100) of 802x631.
                if (e.size() == 4) {
                    x -= e[0];
                    y -= e[2];
                    width += e[0] + e[1];
                    height += e[2] + e[3];
                }
            }
            // Menus, tooltips and panels float above the windows (another layer); desktops lie below.
            int layer = attributes->override_redirect ? 1 : 0;
            // The type property may hold several atoms; a dock or desktop entry overrides the
            // layer set above, and the last such entry wins.
            for (uint32_t type : listProperty(m_c, w, typeAtom, XCB_ATOM_ATOM)) {
                if (type == dock)
                    layer = 1;
                else if (type == desktop)
                    layer = -1;
            }
            // X gives pixels and the picker works in logical points: at ratio 2, a window 1600
            // pixels wide is stored as 800.
            frontToBack.append({QRectF(x / ratio, y / ratio, width / ratio, height / ratio), layer});
        }
        return frontToBack;
    }

    xcb_connection_t* m_c;
};

} // namespace

std::unique_ptr<ScreenGrabber> makeX11ScreenGrabber()
{
    // The native interface is null unless Qt runs on X11. The connection belongs to Qt and is only
    // borrowed by the grabber.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    return std::make_unique<X11ScreenGrabber>(x11->connection());
}

} // namespace velune
