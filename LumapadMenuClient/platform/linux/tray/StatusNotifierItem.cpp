#include "platform/linux/tray/StatusNotifierItem.h"

#include <QDBusObjectPath>
#include <QtEndian>

#include "platform/linux/tray/DBusWireTypes.h"
#include "platform/linux/tray/TrayDBusNames.h"

namespace lumapad {

namespace {

IconPixmap pixmapOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    IconPixmap pixmap{argb.width(), argb.height(), {}};
    pixmap.argb.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<quint32*>(pixmap.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            *out++ = qToBigEndian(line[x]);
        }
    }
    return pixmap;
}

QVariant text(const QString& value) {
    return value;
}

QVariant noPixmaps() {
    return QVariant::fromValue(IconPixmaps());
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QString menuPath,
                                       Activation onActivate)
    : ExportedDBusObject(declaration(this)),
      id_(std::move(id)),
      title_(std::move(title)),
      menuPath_(std::move(menuPath)),
      onActivate_(std::move(onActivate)) {
    registerDBusWireTypes();
    pixmaps_ = noPixmaps();
}

DBusInterface StatusNotifierItem::declaration(StatusNotifierItem* self) {
    registerDBusWireTypes();
    auto reply = [](const QDBusMessage& call) { return call.createReply(); };
    auto activate = [self](const QDBusMessage& call) { return self->activated(call); };
    return {
        trayDBus::itemInterface,
        {
            {QStringLiteral("ContextMenu"), QStringLiteral("x:i y:i"), QString(), activate},
            {QStringLiteral("Activate"), QStringLiteral("x:i y:i"), QString(), activate},
            {QStringLiteral("SecondaryActivate"), QStringLiteral("x:i y:i"), QString(), reply},
            {QStringLiteral("Scroll"), QStringLiteral("delta:i orientation:s"), QString(), reply},
            // A host hands over a Wayland activation token before Activate; the menu needs
            // none, but an error answer makes GNOME's extension log a warning on every click.
            {QStringLiteral("ProvideXdgActivationToken"), QStringLiteral("token:s"), QString(),
             reply},
        },
        {
            {QStringLiteral("Category"), QStringLiteral("s"),
             [] { return text(QStringLiteral("ApplicationStatus")); }},
            {QStringLiteral("Id"), QStringLiteral("s"), [self] { return text(self->id_); }},
            {QStringLiteral("Title"), QStringLiteral("s"), [self] { return text(self->title_); }},
            {QStringLiteral("Status"), QStringLiteral("s"),
             [] { return text(QStringLiteral("Active")); }},
            {QStringLiteral("WindowId"), QStringLiteral("i"), [] { return QVariant(0); }},
            {QStringLiteral("IconThemePath"), QStringLiteral("s"),
             [self] { return text(self->iconThemePath_); }},
            {QStringLiteral("IconName"), QStringLiteral("s"),
             [self] { return text(self->iconName_); }},
            // GNOME's extension asks for both at every new icon, and logs an error for each
            // one an item lacks.
            {QStringLiteral("IconAccessibleDesc"), QStringLiteral("s"),
             [self] { return text(self->accessibleDescription_); }},
            {QStringLiteral("AttentionAccessibleDesc"), QStringLiteral("s"),
             [self] { return text(self->accessibleDescription_); }},
            {QStringLiteral("IconPixmap"), QStringLiteral("a(iiay)"),
             [self] { return self->pixmaps_; }},
            {QStringLiteral("OverlayIconName"), QStringLiteral("s"), [] { return text({}); }},
            {QStringLiteral("OverlayIconPixmap"), QStringLiteral("a(iiay)"), noPixmaps},
            {QStringLiteral("AttentionIconName"), QStringLiteral("s"), [] { return text({}); }},
            {QStringLiteral("AttentionIconPixmap"), QStringLiteral("a(iiay)"), noPixmaps},
            {QStringLiteral("AttentionMovieName"), QStringLiteral("s"), [] { return text({}); }},
            {QStringLiteral("ToolTip"), QStringLiteral("(sa(iiay)ss)"),
             [self] {
                 const bool markup = !self->titleIsMarkup_ || self->titleIsMarkup_();
                 return QVariant::fromValue(ItemToolTip{
                     QString(), IconPixmaps(),
                     markup ? toolTipMarkup(self->toolTip_) : self->toolTip_, QString()});
             }},
            {QStringLiteral("ItemIsMenu"), QStringLiteral("b"), [] { return QVariant(true); }},
            {QStringLiteral("Menu"), QStringLiteral("o"),
             [self] { return QVariant::fromValue(QDBusObjectPath(self->menuPath_)); }},
        },
        {
            {QStringLiteral("NewTitle"), QString()},
            {QStringLiteral("NewIcon"), QString()},
            {QStringLiteral("NewAttentionIcon"), QString()},
            {QStringLiteral("NewOverlayIcon"), QString()},
            {QStringLiteral("NewToolTip"), QString()},
            {QStringLiteral("NewStatus"), QStringLiteral("status:s")},
            {QStringLiteral("NewIconThemePath"), QStringLiteral("icon_theme_path:s")},
        },
    };
}

QDBusMessage StatusNotifierItem::activated(const QDBusMessage& call) {
    const QVariantList args = call.arguments();
    if (onActivate_ &&
        !onActivate_(QPoint(args.at(0).toInt(), args.at(1).toInt()), call.service())) {
        return call.createErrorReply(QDBusError::NotSupported,
                                     QStringLiteral("The host shows the item's menu itself."));
    }
    return call.createReply();
}

void StatusNotifierItem::setIconName(const QString& name, const QString& themePath) {
    iconName_ = name;
    if (themePath != iconThemePath_) {
        iconThemePath_ = themePath;
        sendSignal(QStringLiteral("NewIconThemePath"), {themePath});
    }
}

void StatusNotifierItem::setAccessibleDescription(const QString& text) {
    accessibleDescription_ = text;
}

void StatusNotifierItem::setPixmaps(const std::vector<QImage>& images) {
    IconPixmaps pixmaps;
    for (const QImage& image : images) {
        if (!image.isNull()) {
            pixmaps << pixmapOf(image);
        }
    }
    pixmaps_ = QVariant::fromValue(pixmaps);
    announceIcon();
}

QString toolTipMarkup(const QString& text) {
    QString markup;
    markup.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                markup += QLatin1String("&amp;");
                break;
            case '<':
                markup += QLatin1String("&lt;");
                break;
            case '>':
                markup += QLatin1String("&gt;");
                break;
            case '"':
                markup += QLatin1String("&quot;");
                break;
            case '\'':
                markup += QLatin1String("&apos;");
                break;
            default:
                markup += c;
        }
    }
    return markup;
}

void StatusNotifierItem::setToolTip(const QString& title) {
    if (title == toolTip_) {
        return;
    }
    toolTip_ = title;
    sendSignal(QStringLiteral("NewToolTip"));
}

}  // namespace lumapad
