#include "platform/linux/tray/XEmbedTrayIcon.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace lumapad {

namespace {

// The system tray protocol's opcode for "dock this window".
constexpr quint32 kRequestDock = 0;
// Where the icon window waits, mapped, for the tray to take it in: off every screen, so that
// nothing shows before the tray has reparented it.
constexpr int kOffScreen = -32000;
// The icon size of GNOME's and GTK's trays; the tray may give it more.
constexpr int kFirstSide = 22;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t internAtom(xcb_connection_t* c, const QByteArray& name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_screen_t* screenNumber(xcb_connection_t* c, int number) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it)) {
        if (i == number) {
            return it.data;
        }
    }
    return nullptr;
}

// The screen the display name names (":0.1" is screen 1); Qt's own connection uses the same.
int defaultScreen() {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    return screen;
}

// Pixels of a window read back as the X server has them, when it stores them as 32-bit
// little-endian words (every server of a current desktop does); else none.
QImage windowPixels(xcb_connection_t* c, xcb_window_t window, int width, int height) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || width <= 0 || height <= 0) {
        return {};
    }
    const Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          quint16(width), quint16(height), ~0u),
                            nullptr));
    if (!reply || reply->depth != 24 ||
        xcb_get_image_data_length(reply.get()) < width * height * 4) {
        return {};
    }
    return QImage(xcb_get_image_data(reply.get()), width, height, width * 4, QImage::Format_RGB32)
        .copy();
}

}  // namespace

// The window the tray takes in: the picture, centred at the size the tray gives it.
class XEmbedIconWindow final : public QWidget {
  public:
    XEmbedIconWindow(XEmbedTrayIcon& owner, xcb_connection_t* c, bool alpha, bool parentRelative)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                               Qt::WindowDoesNotAcceptFocus),
          owner_(owner),
          connection_(c),
          alpha_(alpha),
          parentRelative_(parentRelative) {
        setAttribute(Qt::WA_TranslucentBackground, alpha);
        // The tray window is never active, and the tool tip is all the icon says.
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_QuitOnClose, false);
        setGeometry(kOffScreen, kOffScreen, kFirstSide, kFirstSide);
        // Trays (GtkSocket) give the icon the size its size hints ask for at least.
        setMinimumSize(kFirstSide, kFirstSide);
        winId();
        if (parentRelative_) {
            const quint32 background = XCB_BACK_PIXMAP_PARENT_RELATIVE;
            xcb_change_window_attributes(c, xcb_window_t(winId()), XCB_CW_BACK_PIXMAP, &background);
        }
    }

    void setIcon(const QIcon& icon) {
        icon_ = icon;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (!alpha_) {
            // The tray's background behind the icon (what the window's ParentRelative
            // background shows once cleared), so that the picture's transparent parts are the
            // panel's and not a square of ours.
            const QImage background = parentBackground();
            if (background.isNull()) {
                painter.fillRect(rect(), palette().window());
            } else {
                painter.drawImage(rect(), background);
            }
        }
        const int side = qMin(width(), height());
        icon_.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A press, as trays do: the menu is up by the time the button comes up.
        if (!owner_.clicked) {
            return;
        }
        switch (event->button()) {
            case Qt::LeftButton:
                owner_.clicked(TrayIcon::Click::left);
                break;
            case Qt::RightButton:
                owner_.clicked(TrayIcon::Click::right);
                break;
            default:
                owner_.clicked(TrayIcon::Click::other);
        }
    }

  private:
    QImage parentBackground() {
        if (!parentRelative_) {
            return {};
        }
        const qreal ratio = devicePixelRatioF();
        const int w = qRound(width() * ratio);
        const int h = qRound(height() * ratio);
        const xcb_window_t window = xcb_window_t(winId());
        xcb_clear_area(connection_, 0, window, 0, 0, quint16(w), quint16(h));
        QImage pixels = windowPixels(connection_, window, w, h);
        pixels.setDevicePixelRatio(ratio);
        return pixels;
    }

    XEmbedTrayIcon& owner_;
    xcb_connection_t* connection_;
    const bool alpha_;
    const bool parentRelative_;
    QIcon icon_;
};

XEmbedTrayIcon::XEmbedTrayIcon() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return;  // not on X11: there is no such tray
    }
    connection_ = x11->connection();
    const int screen = defaultScreen();
    const xcb_screen_t* root = screenNumber(connection_, screen);
    if (!root) {
        connection_ = nullptr;
        return;
    }
    root_ = root->root;
    selection_ = internAtom(connection_, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
    opcode_ = internAtom(connection_, "_NET_SYSTEM_TRAY_OPCODE");
    manager_ = internAtom(connection_, "MANAGER");
    visualAtom_ = internAtom(connection_, "_NET_SYSTEM_TRAY_VISUAL");
    // Qt's X connection already listens to the root window's structure events, which carry the
    // MANAGER message of a tray that starts.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XEmbedTrayIcon::~XEmbedTrayIcon() {
    if (connection_) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

void XEmbedTrayIcon::setIcon(const QIcon& icon) {
    icon_ = icon;
    if (window_) {
        window_->setIcon(icon);
    }
}

void XEmbedTrayIcon::setToolTip(const QString& text) {
    toolTip_ = text;
    if (window_) {
        // A widget's tool tip is read as rich text when it looks like some: the text is the
        // program's and the user's, shown as it is.
        window_->setToolTip(text.isEmpty() ? QString()
                                           : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap));
    }
}

void XEmbedTrayIcon::show() {
    if (shown_) {
        return;
    }
    shown_ = true;
    followTray();
    dock();
}

void XEmbedTrayIcon::hide() {
    shown_ = false;
    if (balloon_) {
        balloon_->hide();
    }
    undock();
}

quint32 XEmbedTrayIcon::trayOwner() const {
    if (!connection_ || selection_ == XCB_ATOM_NONE) {
        return 0;
    }
    const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    return reply ? reply->owner : 0;
}

bool XEmbedTrayIcon::isTrayPresent() const {
    return trayOwner() != 0;
}

void XEmbedTrayIcon::followTray() {
    tray_ = trayOwner();
    if (!tray_) {
        return;
    }
    // Its DestroyNotify says that the tray went (with the icon in it). A window that is gone
    // already answers with an error: no tray then.
    const quint32 events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        connection_,
        xcb_change_window_attributes_checked(connection_, tray_, XCB_CW_EVENT_MASK, &events)));
    if (error) {
        tray_ = 0;
    }
}

int XEmbedTrayIcon::trayVisualDepth(quint32* visual) const {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, tray_, visualAtom_, XCB_ATOM_VISUALID, 0, 1),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return 0;
    }
    *visual = *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (; screens.rem; xcb_screen_next(&screens)) {
        if (screens.data->root != root_) {
            continue;
        }
        xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screens.data);
        for (; depths.rem; xcb_depth_next(&depths)) {
            xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
            for (; visuals.rem; xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == *visual) {
                    return depths.data->depth;
                }
            }
        }
    }
    return 0;
}

void XEmbedTrayIcon::dock() {
    if (!shown_ || !tray_ || window_) {
        return;
    }
    quint32 visual = 0;
    const int depth = trayVisualDepth(&visual);
    // A tray that names a 32-bit visual composites its icons: a window with an alpha channel
    // (Qt takes the screen's ARGB visual for it). Otherwise the window has the root's depth,
    // as the tray's own windows do, and shows the tray's background through ParentRelative.
    const bool alpha = depth == 32;
    const xcb_screen_t* root = nullptr;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem;
         xcb_screen_next(&it)) {
        if (it.data->root == root_) {
            root = it.data;
        }
    }
    const bool parentRelative = !alpha && root && (depth == 0 || depth == root->root_depth);
    window_ = std::make_unique<XEmbedIconWindow>(*this, connection_, alpha, parentRelative);
    window_->setIcon(icon_);
    setToolTip(toolTip_);

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = tray_;
    request.type = opcode_;
    request.data.data32[0] = XCB_CURRENT_TIME;
    request.data.data32[1] = kRequestDock;
    request.data.data32[2] = quint32(window_->winId());
    xcb_send_event(connection_, 0, tray_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&request));
    // The tray reparents the window into its own and maps it there (the window's _XEMBED_INFO,
    // which Qt writes, says "mapped"); the window shows itself then.
    xcb_flush(connection_);
}

void XEmbedTrayIcon::undock() {
    // The X window goes with the widget: the tray drops its place for it.
    window_.reset();
    if (connection_) {
        xcb_flush(connection_);
    }
}

quint32 XEmbedTrayIcon::windowId() const {
    return window_ ? quint32(window_->winId()) : 0;
}

QRect XEmbedTrayIcon::geometry() const {
    if (!window_) {
        return {};
    }
    const xcb_window_t window = xcb_window_t(window_->winId());
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!tree || tree->parent == tree->root) {
        return {};  // not (or no longer) in the tray
    }
    const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, tree->root, 0, 0), nullptr));
    const Reply<xcb_get_geometry_reply_t> box(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!origin || !box) {
        return {};
    }
    const qreal ratio = window_->devicePixelRatioF();
    return QRect(qRound(origin->dst_x / ratio), qRound(origin->dst_y / ratio),
                 qRound(box->width / ratio), qRound(box->height / ratio));
}

bool XEmbedTrayIcon::showMessage(const QString& title, const QString& body) {
    const QRect box = geometry();
    if (!box.isValid()) {
        return false;
    }
    if (!balloon_) {
        balloon_ = std::make_unique<TrayBalloon>();
    }
    balloon_->showBeside(box, title, body);
    return true;
}

bool XEmbedTrayIcon::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
        case XCB_CLIENT_MESSAGE: {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            // A tray manager took the selection (a panel started, or another one replaced it):
            // the icon goes into that tray.
            // Any X client can send it: only a manager window that is not the one the icon is
            // docked with moves the icon.
            if (client->window == root_ && client->type == manager_ && client->format == 32 &&
                client->data.data32[1] == selection_ && !(window_ && trayOwner() == tray_)) {
                undock();
                followTray();
                dock();
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            // Shown (for Qt: mapped and painted) once the tray has taken the window in. Mapped
            // before, it races with the tray's own unmap and reparent, and GtkSocket trays
            // then size it from a window that is not theirs yet (trayer gave it a width of 1).
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            if (window_ && reparent->window == xcb_window_t(window_->winId()) &&
                reparent->parent != root_ && !window_->isVisible()) {
                QMetaObject::invokeMethod(
                    window_.get(), [window = window_.get()] { window->show(); },
                    Qt::QueuedConnection);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (tray_ && destroyed->window == tray_) {
                // The server handed the icon window back to the root window, where it would
                // stay, mapped, at the tray's old place.
                tray_ = 0;
                undock();
            }
            break;
        }
        default:
            break;
    }
    return false;
}

}  // namespace lumapad
