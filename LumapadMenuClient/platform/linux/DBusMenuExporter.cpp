#include "platform/linux/DBusMenuExporter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTimer>

#include "platform/linux/ExportedDBusObject.h"

namespace lumapad {

namespace {

const QString kInterface = QStringLiteral("com.canonical.dbusmenu");

struct ItemProperties {
    int id = 0;
    QVariantMap properties;
};

struct RemovedProperties {
    int id = 0;
    QStringList names;
};

}  // namespace

}  // namespace lumapad

Q_DECLARE_METATYPE(lumapad::DBusMenuNode)
Q_DECLARE_METATYPE(lumapad::ItemProperties)
Q_DECLARE_METATYPE(lumapad::RemovedProperties)

namespace lumapad {

// (ia{sv}av): the children travel as variants, each holding the same structure.
static QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuNode& node) {
    argument.beginStructure();
    argument << node.id << node.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuNode& child : node.children) {
        argument << QDBusVariant(QVariant::fromValue(child));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuNode& node) {
    argument.beginStructure();
    argument >> node.id >> node.properties;
    argument.beginArray();
    node.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant variant;
        argument >> variant;
        DBusMenuNode child;
        variant.variant().value<QDBusArgument>() >> child;
        node.children.push_back(std::move(child));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const ItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const RemovedProperties& item) {
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, RemovedProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<QList<QStringList>>();
        qDBusRegisterMetaType<DBusMenuNode>();
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<QList<ItemProperties>>();
        qDBusRegisterMetaType<RemovedProperties>();
        qDBusRegisterMetaType<QList<RemovedProperties>>();
        return true;
    }();
    Q_UNUSED(registered);
}

const DBusMenuNode* findNode(const DBusMenuNode& node, int id) {
    if (node.id == id) {
        return &node;
    }
    for (const DBusMenuNode& child : node.children) {
        if (const DBusMenuNode* found = findNode(child, id)) {
            return found;
        }
    }
    return nullptr;
}

QVariantMap filtered(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty()) {
        return properties;
    }
    QVariantMap result;
    for (const QString& name : names) {
        const auto found = properties.constFind(name);
        if (found != properties.constEnd()) {
            result.insert(name, *found);
        }
    }
    return result;
}

// `depth` levels of children below `node` (-1: all), with only the properties asked for.
DBusMenuNode subtree(const DBusMenuNode& node, int depth, const QStringList& names) {
    DBusMenuNode copy{node.id, filtered(node.properties, names), {}};
    if (depth != 0) {
        for (const DBusMenuNode& child : node.children) {
            copy.children.push_back(subtree(child, depth < 0 ? -1 : depth - 1, names));
        }
    }
    return copy;
}

// Ids and kinds of every node, in order: what a host has to read again when it changes.
void collectShape(const DBusMenuNode& node, QList<QPair<int, QString>>& shape) {
    shape.append(
        {node.id, node.properties.value(QStringLiteral("type")).toString() +
                      node.properties.value(QStringLiteral("children-display")).toString()});
    for (const DBusMenuNode& child : node.children) {
        collectShape(child, shape);
    }
    shape.append({-1, QString()});
}

void collectNodes(const DBusMenuNode& node, std::vector<const DBusMenuNode*>& nodes) {
    nodes.push_back(&node);
    for (const DBusMenuNode& child : node.children) {
        collectNodes(child, nodes);
    }
}

QDBusMessage invalidId(const QDBusMessage& message, int id) {
    return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                    QStringLiteral("no menu item %1").arg(id));
}

const char* const kIntrospection = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
)xml";

const char* const kPropertyNames[] = {"Version", "TextDirection", "Status", "IconThemePath"};

}  // namespace

DBusMenuExporter::DBusMenuExporter(std::function<void(MenuAction)> onAction,
                                   std::function<int()> availableHeight)
    : ExportedDBusObject(kInterface, kIntrospection, kPropertyNames),
      onAction_(std::move(onAction)),
      availableHeight_(std::move(availableHeight)) {
    registerTypes();
    tree_ = dbusMenuTree(menu_, host_);
}

void DBusMenuExporter::setMenu(const Menu& menu) {
    if (menu == menu_) {
        return;
    }
    menu_ = menu;
    rebuild();
}

void DBusMenuExporter::setHost(MenuHost host) {
    if (host == host_) {
        return;
    }
    host_ = host;
    rebuild();
}

void DBusMenuExporter::rebuild() {
    DBusMenuNode tree = dbusMenuTree(
        menu_, host_, host_ == MenuHost::gnomeShell && availableHeight_ ? availableHeight_() : 0);
    QList<QPair<int, QString>> oldShape, newShape;
    collectShape(tree_, oldShape);
    collectShape(tree, newShape);
    if (oldShape != newShape) {
        tree_ = std::move(tree);
        ++revision_;
        sendSignal(QStringLiteral("LayoutUpdated"),
                   {QVariant::fromValue(revision_), QVariant::fromValue(0)});
        return;
    }
    // Same shape: only what changed goes out, so a host keeps its open menu and its items.
    std::vector<const DBusMenuNode*> before, after;
    collectNodes(tree_, before);
    collectNodes(tree, after);
    QList<ItemProperties> updated;
    QList<RemovedProperties> removed;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const QVariantMap& old = before[i]->properties;
        const QVariantMap& now = after[i]->properties;
        ItemProperties changes{after[i]->id, {}};
        for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
            if (old.value(it.key()) != it.value()) {
                changes.properties.insert(it.key(), it.value());
            }
        }
        RemovedProperties gone{after[i]->id, {}};
        for (auto it = old.constBegin(); it != old.constEnd(); ++it) {
            if (!now.contains(it.key())) {
                gone.names << it.key();
            }
        }
        if (!changes.properties.isEmpty()) {
            updated << changes;
        }
        if (!gone.names.isEmpty()) {
            removed << gone;
        }
    }
    tree_ = std::move(tree);
    if (!updated.isEmpty() || !removed.isEmpty()) {
        sendSignal(QStringLiteral("ItemsPropertiesUpdated"),
                   {QVariant::fromValue(updated), QVariant::fromValue(removed)});
    }
}

void DBusMenuExporter::clicked(int id) {
    const int index = id - 1;
    if (index < 0 || std::size_t(index) >= menu_.items.size()) {
        return;
    }
    const MenuItem& item = menu_.items[std::size_t(index)];
    if (item.isSeparator || !item.enabled || item.action == MenuAction::none) {
        return;
    }
    // After the reply: the action may open a modal window, and the host should not wait for
    // it to close.
    QTimer::singleShot(0, this, [onAction = onAction_, action = item.action] { onAction(action); });
}

QVariant DBusMenuExporter::property(const QString& name) const {
    if (name == QLatin1String("Version")) {
        return QVariant::fromValue(uint(3));
    }
    if (name == QLatin1String("TextDirection")) {
        return QStringLiteral("ltr");
    }
    if (name == QLatin1String("Status")) {
        return QStringLiteral("normal");
    }
    if (name == QLatin1String("IconThemePath")) {
        return QStringList();
    }
    return {};
}

bool DBusMenuExporter::handleCall(const QString& member, const QVariantList& args,
                                  const QDBusMessage& message, const QDBusConnection& connection) {
    if (member == QLatin1String("GetLayout") && args.size() == 3) {
        const int parentId = args.at(0).toInt();
        const DBusMenuNode* node = findNode(tree_, parentId);
        if (!node) {
            connection.send(invalidId(message, parentId));
            return true;
        }
        const DBusMenuNode layout = subtree(*node, args.at(1).toInt(), args.at(2).toStringList());
        connection.send(
            message.createReply({QVariant::fromValue(revision_), QVariant::fromValue(layout)}));
        return true;
    }
    if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
        QList<int> ids = qdbus_cast<QList<int>>(args.at(0));
        const QStringList names = args.at(1).toStringList();
        QList<ItemProperties> result;
        if (ids.isEmpty()) {
            std::vector<const DBusMenuNode*> nodes;
            collectNodes(tree_, nodes);
            for (const DBusMenuNode* node : nodes) {
                ids << node->id;
            }
        }
        for (int id : ids) {
            if (const DBusMenuNode* node = findNode(tree_, id)) {
                result << ItemProperties{id, filtered(node->properties, names)};
            }
        }
        connection.send(message.createReply(QVariant::fromValue(result)));
        return true;
    }
    if (member == QLatin1String("GetProperty") && args.size() == 2) {
        const int id = args.at(0).toInt();
        const DBusMenuNode* node = findNode(tree_, id);
        if (!node) {
            connection.send(invalidId(message, id));
            return true;
        }
        connection.send(message.createReply(
            QVariant::fromValue(QDBusVariant(node->properties.value(args.at(1).toString())))));
        return true;
    }
    if (member == QLatin1String("Event") && args.size() == 4) {
        const int id = args.at(0).toInt();
        if (!findNode(tree_, id)) {
            connection.send(invalidId(message, id));
            return true;
        }
        connection.send(message.createReply());
        if (args.at(1).toString() == QLatin1String("clicked")) {
            clicked(id);
        }
        return true;
    }
    if (member == QLatin1String("EventGroup") && args.size() == 1) {
        QList<int> errors;
        QList<int> clicks;
        const QDBusArgument events = args.at(0).value<QDBusArgument>();
        events.beginArray();
        while (!events.atEnd()) {
            int id = 0;
            QString eventId;
            QDBusVariant data;
            uint timestamp = 0;
            events.beginStructure();
            events >> id >> eventId >> data >> timestamp;
            events.endStructure();
            if (!findNode(tree_, id)) {
                errors << id;
            } else if (eventId == QLatin1String("clicked")) {
                clicks << id;
            }
        }
        events.endArray();
        connection.send(message.createReply(QVariant::fromValue(errors)));
        for (int id : clicks) {
            clicked(id);
        }
        return true;
    }
    if (member == QLatin1String("AboutToShow") && args.size() == 1) {
        // The menu is always complete: nothing to fetch before it opens.
        connection.send(message.createReply(false));
        return true;
    }
    if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
        QList<int> errors;
        for (int id : qdbus_cast<QList<int>>(args.at(0))) {
            if (!findNode(tree_, id)) {
                errors << id;
            }
        }
        connection.send(
            message.createReply({QVariant::fromValue(QList<int>()), QVariant::fromValue(errors)}));
        return true;
    }
    return false;
}

}  // namespace lumapad
