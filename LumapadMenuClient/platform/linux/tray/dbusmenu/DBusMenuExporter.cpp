#include "platform/linux/tray/dbusmenu/DBusMenuExporter.h"

#include <QDBusArgument>
#include <QDBusVariant>
#include <QSet>
#include <optional>

#include "platform/linux/tray/DBusWireTypes.h"
#include "platform/linux/tray/TrayDBusNames.h"

namespace lumapad {

namespace {

QDBusMessage noItem(const QDBusMessage& call, int id) {
    return call.createErrorReply(dbusError::invalidArgs, QStringLiteral("no menu item %1").arg(id));
}

QDBusMessage tooMany(const QDBusMessage& call) {
    return call.createErrorReply(
        dbusError::invalidArgs,
        QStringLiteral("more than %1 entries in one call").arg(DBusMenuExporter::kMaxIds));
}

// An `ai` argument, at most kMaxIds long: reading stops at the first id past the bound.
std::optional<QList<int>> readIds(const QVariant& argument) {
    const QDBusArgument array = argument.value<QDBusArgument>();
    QList<int> ids;
    array.beginArray();
    while (!array.atEnd()) {
        if (ids.size() == DBusMenuExporter::kMaxIds) {
            // Left mid-array, QtDBus would keep the outer reader: it goes with endArray.
            array.endArray();
            return std::nullopt;
        }
        int id = 0;
        array >> id;
        ids << id;
    }
    array.endArray();
    return ids;
}

// The property names a host asks for, as a set; empty asks for all. Nullopt past the bound.
std::optional<QSet<QString>> readNames(const QVariant& argument) {
    const QStringList names = argument.toStringList();
    if (names.size() > DBusMenuExporter::kMaxIds) {
        return std::nullopt;
    }
    return QSet<QString>(names.begin(), names.end());
}

QVariantMap filtered(const QVariantMap& properties, const QSet<QString>& names) {
    if (names.isEmpty()) {
        return properties;
    }
    QVariantMap result;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (names.contains(it.key())) {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}

// `depth` levels of children below `node` (-1: all), with only the properties asked for.
DBusMenuNode subtree(const DBusMenuNode& node, int depth, const QSet<QString>& names) {
    DBusMenuNode copy{node.id, filtered(node.properties, names), {}};
    if (depth != 0) {
        for (const DBusMenuNode& child : node.children) {
            copy.children.push_back(subtree(child, depth < 0 ? -1 : depth - 1, names));
        }
    }
    return copy;
}

void index(const DBusMenuNode& node, QHash<int, const DBusMenuNode*>& nodes) {
    nodes.insert(node.id, &node);
    for (const DBusMenuNode& child : node.children) {
        index(child, nodes);
    }
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(std::function<void(MenuAction)> onAction,
                                   std::function<int()> availableHeight)
    : ExportedDBusObject(declaration(this)),
      onAction_(std::move(onAction)),
      availableHeight_(std::move(availableHeight)) {
    registerDBusWireTypes();
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    QObject::connect(&flushTimer_, &QTimer::timeout, this, [this] { flush(); });
    tree_ = dbusMenuTree(menu_, labels_);
    index(tree_, nodes_);
}

DBusInterface DBusMenuExporter::declaration(DBusMenuExporter* self) {
    registerDBusWireTypes();
    auto method = [self](QDBusMessage (DBusMenuExporter::*handler)(const QDBusMessage&)) {
        return [self, handler](const QDBusMessage& call) { return (self->*handler)(call); };
    };
    return {
        trayDBus::menuInterface,
        {
            {QStringLiteral("GetLayout"),
             QStringLiteral("parentId:i recursionDepth:i propertyNames:as"),
             QStringLiteral("revision:u layout:(ia{sv}av)"), method(&DBusMenuExporter::getLayout)},
            {QStringLiteral("GetGroupProperties"), QStringLiteral("ids:ai propertyNames:as"),
             QStringLiteral("properties:a(ia{sv})"), method(&DBusMenuExporter::getGroupProperties)},
            {QStringLiteral("GetProperty"), QStringLiteral("id:i name:s"),
             QStringLiteral("value:v"), method(&DBusMenuExporter::getProperty)},
            {QStringLiteral("Event"), QStringLiteral("id:i eventId:s data:v timestamp:u"),
             QString(), method(&DBusMenuExporter::itemEvent)},
            {QStringLiteral("EventGroup"), QStringLiteral("events:a(isvu)"),
             QStringLiteral("idErrors:ai"), method(&DBusMenuExporter::itemEventGroup)},
            {QStringLiteral("AboutToShow"), QStringLiteral("id:i"), QStringLiteral("needUpdate:b"),
             method(&DBusMenuExporter::aboutToShow)},
            {QStringLiteral("AboutToShowGroup"), QStringLiteral("ids:ai"),
             QStringLiteral("updatesNeeded:ai idErrors:ai"),
             method(&DBusMenuExporter::aboutToShowGroup)},
        },
        {
            {QStringLiteral("Version"), QStringLiteral("u"), [] { return QVariant(uint(3)); }},
            {QStringLiteral("TextDirection"), QStringLiteral("s"),
             [] { return QVariant(QStringLiteral("ltr")); }},
            {QStringLiteral("Status"), QStringLiteral("s"),
             [] { return QVariant(QStringLiteral("normal")); }},
            {QStringLiteral("IconThemePath"), QStringLiteral("as"),
             [] { return QVariant(QStringList()); }},
        },
        {
            {QStringLiteral("ItemsPropertiesUpdated"),
             QStringLiteral("updatedProps:a(ia{sv}) removedProps:a(ias)")},
            {QStringLiteral("LayoutUpdated"), QStringLiteral("revision:u parent:i")},
            {QStringLiteral("ItemActivationRequested"), QStringLiteral("id:i timestamp:u")},
        },
    };
}

void DBusMenuExporter::setMenu(const Menu& menu) {
    if (menu == menu_) {
        return;
    }
    menu_ = menu;
    changed();
}

void DBusMenuExporter::setHostRules(MenuLabelRule labels, const MenuMetrics& metrics) {
    if (labels == labels_ && metrics == metrics_) {
        return;
    }
    labels_ = labels;
    metrics_ = metrics;
    changed();
}

void DBusMenuExporter::refit() {
    changed();
}

const DBusMenuNode& DBusMenuExporter::tree() {
    flush();
    return tree_;
}

void DBusMenuExporter::changed() {
    pending_ = true;
    flushTimer_.start();
}

void DBusMenuExporter::flush() {
    if (!pending_) {
        return;
    }
    pending_ = false;
    flushTimer_.stop();
    DBusMenuNode tree = dbusMenuTree(
        menu_, labels_, {availableHeight_ ? std::max(0, availableHeight_()) : 0, metrics_});
    const DBusMenuChange change = dbusMenuChange(tree_, tree);
    tree_ = std::move(tree);
    nodes_.clear();
    index(tree_, nodes_);
    actions_.clear();
    for (std::size_t i = 0; i < menu_.items.size(); ++i) {
        const MenuItem& item = menu_.items[i];
        if (!item.isSeparator && item.enabled && item.action != MenuAction::none) {
            actions_.insert(dbusMenuId(menu_, i), item.action);
        }
    }
    // The entries the host holds first, then the new shape: a host that re-reads only the shape
    // of what it holds (GNOME Shell's extension) has their texts and states from the first
    // signal, and one that re-reads everything ends with the layout either way.
    if (!change.updated.isEmpty() || !change.removed.isEmpty()) {
        QList<MenuItemProperties> updated;
        for (const auto& [id, properties] : change.updated) {
            updated << MenuItemProperties{id, properties};
        }
        QList<MenuRemovedProperties> removed;
        for (const auto& [id, names] : change.removed) {
            removed << MenuRemovedProperties{id, names};
        }
        sendSignal(QStringLiteral("ItemsPropertiesUpdated"),
                   {QVariant::fromValue(updated), QVariant::fromValue(removed)});
    }
    if (change.layoutChanged) {
        ++revision_;
        sendSignal(QStringLiteral("LayoutUpdated"),
                   {QVariant::fromValue(revision_), QVariant::fromValue(0)});
    }
}

const DBusMenuNode* DBusMenuExporter::node(int id) const {
    return nodes_.value(id, nullptr);
}

void DBusMenuExporter::clicked(int id) {
    // Only an entry of the menu as it is now runs anything: a click for an id the menu no
    // longer has (sent for an older menu, or made up) is dropped.
    const auto found = actions_.constFind(id);
    if (found == actions_.constEnd()) {
        return;
    }
    // After the reply: the action may open a modal window, and the host should not wait for
    // it to close.
    QTimer::singleShot(0, this, [onAction = onAction_, action = *found] { onAction(action); });
}

QDBusMessage DBusMenuExporter::getLayout(const QDBusMessage& call) {
    flush();
    const QVariantList args = call.arguments();
    const int parentId = args.at(0).toInt();
    const std::optional<QSet<QString>> names = readNames(args.at(2));
    if (!names) {
        return tooMany(call);
    }
    const DBusMenuNode* parent = node(parentId);
    if (!parent) {
        return noItem(call, parentId);
    }
    return call.createReply({QVariant::fromValue(revision_),
                             QVariant::fromValue(subtree(*parent, args.at(1).toInt(), *names))});
}

QDBusMessage DBusMenuExporter::getGroupProperties(const QDBusMessage& call) {
    flush();
    const QVariantList args = call.arguments();
    const std::optional<QList<int>> ids = readIds(args.at(0));
    const std::optional<QSet<QString>> names = readNames(args.at(1));
    if (!ids || !names) {
        return tooMany(call);
    }
    QList<MenuItemProperties> result;
    if (ids->isEmpty()) {
        for (const DBusMenuNode* entry : std::as_const(nodes_)) {
            result << MenuItemProperties{entry->id, filtered(entry->properties, *names)};
        }
    } else {
        QSet<int> answered;
        for (int id : *ids) {
            const DBusMenuNode* entry = node(id);
            if (entry && !answered.contains(id)) {
                answered.insert(id);
                result << MenuItemProperties{id, filtered(entry->properties, *names)};
            }
        }
    }
    return call.createReply(QVariant::fromValue(result));
}

QDBusMessage DBusMenuExporter::getProperty(const QDBusMessage& call) {
    flush();
    const QVariantList args = call.arguments();
    const int id = args.at(0).toInt();
    const QString name = args.at(1).toString();
    const DBusMenuNode* entry = node(id);
    if (!entry) {
        return noItem(call, id);
    }
    // An absent property has no value to send (an empty variant cannot be marshalled, and
    // the call would go unanswered).
    const auto value = entry->properties.constFind(name);
    if (value == entry->properties.constEnd()) {
        return call.createErrorReply(
            dbusError::invalidArgs,
            QStringLiteral("menu item %1 has no property %2").arg(id).arg(name.left(64)));
    }
    return call.createReply(QVariant::fromValue(QDBusVariant(*value)));
}

QDBusMessage DBusMenuExporter::itemEvent(const QDBusMessage& call) {
    flush();
    const QVariantList args = call.arguments();
    const int id = args.at(0).toInt();
    if (!node(id)) {
        return noItem(call, id);
    }
    if (args.at(1).toString() == QLatin1String("clicked")) {
        clicked(id);
    }
    return call.createReply();
}

QDBusMessage DBusMenuExporter::itemEventGroup(const QDBusMessage& call) {
    flush();
    const QDBusArgument events = call.arguments().at(0).value<QDBusArgument>();
    QList<int> clicks;  // in order, each entry once: a repeated event runs nothing twice
    QSet<int> clicked;
    QSet<int> errors;
    bool anyFound = false;
    int count = 0;
    events.beginArray();
    while (!events.atEnd()) {
        if (++count > kMaxIds) {
            events.endArray();
            return tooMany(call);
        }
        int id = 0;
        QString eventId;
        QDBusVariant data;
        uint timestamp = 0;
        events.beginStructure();
        events >> id >> eventId >> data >> timestamp;
        events.endStructure();
        if (!node(id)) {
            errors.insert(id);
            continue;
        }
        anyFound = true;
        if (eventId == QLatin1String("clicked") && !clicked.contains(id)) {
            clicked.insert(id);
            clicks << id;
        }
    }
    events.endArray();
    // The protocol: the ids that were not found, and an error when none was.
    if (count > 0 && !anyFound) {
        return call.createErrorReply(dbusError::invalidArgs,
                                     QStringLiteral("none of the menu items exists"));
    }
    for (int id : std::as_const(clicks)) {
        this->clicked(id);
    }
    return call.createReply(QVariant::fromValue(QList<int>(errors.begin(), errors.end())));
}

QDBusMessage DBusMenuExporter::aboutToShow(const QDBusMessage& call) {
    flush();
    const int id = call.arguments().at(0).toInt();
    if (!node(id)) {
        return noItem(call, id);
    }
    // The menu is always complete: nothing to fetch before it opens.
    return call.createReply(false);
}

QDBusMessage DBusMenuExporter::aboutToShowGroup(const QDBusMessage& call) {
    flush();
    const std::optional<QList<int>> ids = readIds(call.arguments().at(0));
    if (!ids) {
        return tooMany(call);
    }
    QSet<int> errors;
    bool anyFound = false;
    for (int id : *ids) {
        if (node(id)) {
            anyFound = true;
        } else {
            errors.insert(id);
        }
    }
    if (!ids->isEmpty() && !anyFound) {
        return call.createErrorReply(dbusError::invalidArgs,
                                     QStringLiteral("none of the menu items exists"));
    }
    return call.createReply({QVariant::fromValue(QList<int>()),
                             QVariant::fromValue(QList<int>(errors.begin(), errors.end()))});
}

}  // namespace lumapad
