#include "platform/linux/StatusNotifierItem.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtEndian>

#include "platform/linux/ExportedDBusObject.h"

namespace lumapad {

namespace {

const QString kInterface = QStringLiteral("org.kde.StatusNotifierItem");

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;  // ARGB32 in network byte order, as the protocol has it
};

using Pixmaps = QList<Pixmap>;

struct ToolTip {
    QString iconName;
    Pixmaps icon;
    QString title;
    QString description;
};

}  // namespace

}  // namespace lumapad

Q_DECLARE_METATYPE(lumapad::Pixmap)
Q_DECLARE_METATYPE(lumapad::ToolTip)

namespace lumapad {

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const Pixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.icon << tip.title << tip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.icon >> tip.title >> tip.description;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        return true;
    }();
    Q_UNUSED(registered);
}

Pixmap pixmapOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Pixmap pixmap{argb.width(), argb.height(), {}};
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

const char* const kIntrospection = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
)xml";

const char* const kPropertyNames[] = {"Category",
                                      "Id",
                                      "Title",
                                      "Status",
                                      "WindowId",
                                      "IconThemePath",
                                      "IconName",
                                      "IconPixmap",
                                      "OverlayIconName",
                                      "OverlayIconPixmap",
                                      "AttentionIconName",
                                      "AttentionIconPixmap",
                                      "AttentionMovieName",
                                      "ToolTip",
                                      "ItemIsMenu",
                                      "Menu"};

}  // namespace

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QString menuPath,
                                       Activation onActivate)
    : ExportedDBusObject(kInterface, kIntrospection, kPropertyNames),
      id_(std::move(id)),
      title_(std::move(title)),
      menuPath_(std::move(menuPath)),
      onActivate_(std::move(onActivate)) {
    registerTypes();
    pixmaps_ = QVariant::fromValue(Pixmaps());
}

void StatusNotifierItem::setPixmaps(const std::vector<QImage>& images) {
    Pixmaps pixmaps;
    for (const QImage& image : images) {
        if (!image.isNull()) {
            pixmaps << pixmapOf(image);
        }
    }
    pixmaps_ = QVariant::fromValue(pixmaps);
    emitSignal("NewIcon");
}

void StatusNotifierItem::setToolTip(const QString& title) {
    if (title == toolTip_) {
        return;
    }
    toolTip_ = title;
    emitSignal("NewToolTip");
}

void StatusNotifierItem::emitSignal(const char* name) {
    sendSignal(QLatin1String(name));
}

QVariant StatusNotifierItem::property(const QString& name) const {
    if (name == QLatin1String("Category")) {
        return QStringLiteral("ApplicationStatus");
    }
    if (name == QLatin1String("Id")) {
        return id_;
    }
    if (name == QLatin1String("Title")) {
        return title_;
    }
    if (name == QLatin1String("Status")) {
        return QStringLiteral("Active");
    }
    if (name == QLatin1String("WindowId")) {
        return 0;
    }
    if (name == QLatin1String("IconPixmap")) {
        return pixmaps_;
    }
    if (name == QLatin1String("OverlayIconPixmap") ||
        name == QLatin1String("AttentionIconPixmap")) {
        return QVariant::fromValue(Pixmaps());
    }
    if (name == QLatin1String("IconThemePath") || name == QLatin1String("IconName") ||
        name == QLatin1String("OverlayIconName") || name == QLatin1String("AttentionIconName") ||
        name == QLatin1String("AttentionMovieName")) {
        return QString();
    }
    if (name == QLatin1String("ToolTip")) {
        return QVariant::fromValue(ToolTip{QString(), Pixmaps(), toolTip_, QString()});
    }
    if (name == QLatin1String("ItemIsMenu")) {
        return true;
    }
    if (name == QLatin1String("Menu")) {
        return QVariant::fromValue(QDBusObjectPath(menuPath_));
    }
    return {};
}

bool StatusNotifierItem::handleCall(const QString& member, const QVariantList& args,
                                    const QDBusMessage& message,
                                    const QDBusConnection& connection) {
    if ((member == QLatin1String("Activate") || member == QLatin1String("ContextMenu")) &&
        args.size() == 2) {
        connection.send(message.createReply());
        if (onActivate_) {
            onActivate_(QPoint(args.at(0).toInt(), args.at(1).toInt()));
        }
        return true;
    }
    // A host hands over a Wayland activation token before Activate; the menu needs none, but
    // an error answer makes GNOME's extension log a warning on every click.
    if (member == QLatin1String("ProvideXdgActivationToken") && args.size() == 1) {
        connection.send(message.createReply());
        return true;
    }
    if ((member == QLatin1String("SecondaryActivate") && args.size() == 2) ||
        (member == QLatin1String("Scroll") && args.size() == 2)) {
        connection.send(message.createReply());
        return true;
    }
    return false;
}

}  // namespace lumapad
