#include "platform/linux/tray/dbusmenu/DBusMenuLayout.h"

#include <QHash>
#include <algorithm>

#include "platform/qt/MenuGroups.h"

namespace lumapad {

namespace {

// The id ranges: rows, actions, separators, entries that say nothing of themselves; a second
// entry of the same kind (two with one action) is told apart by thousands.
constexpr int kRowIds = 1;
constexpr int kActionIds = 100;
constexpr int kSeparatorIds = 200;
constexpr int kPlainIds = 300;
constexpr int kRepeatStride = 1000;

int baseId(const MenuItem& item, int separatorsBefore, int plainBefore) {
    if (item.isSeparator) {
        return kSeparatorIds + separatorsBefore;
    }
    if (item.action != MenuAction::none) {
        return kActionIds + int(item.action);
    }
    if (item.row != MenuRow::none) {
        return kRowIds + int(item.row) - 1;
    }
    return kPlainIds + plainBefore;
}

std::vector<int> idsOf(const Menu& menu) {
    std::vector<int> ids;
    ids.reserve(menu.items.size());
    int separators = 0;
    int plain = 0;
    for (const MenuItem& item : menu.items) {
        int id = baseId(item, separators, plain);
        while (std::find(ids.begin(), ids.end(), id) != ids.end()) {
            id += kRepeatStride;
        }
        ids.push_back(id);
        if (item.isSeparator) {
            ++separators;
        } else if (item.action == MenuAction::none && item.row == MenuRow::none) {
            ++plain;
        }
    }
    return ids;
}

QVariantMap itemProperties(const MenuItem& item, MenuLabelRule rule) {
    QVariantMap properties;
    if (item.isSeparator) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), dbusMenuLabel(item.title, rule));
    // Absent means true: only a disabled entry says so, as hosts expect.
    if (!item.enabled) {
        properties.insert(QStringLiteral("enabled"), false);
    }
    if (item.checked) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), *item.checked ? 1 : 0);
    }
    const QList<QStringList> shortcut = dbusMenuShortcut(item.shortcut);
    if (!shortcut.isEmpty()) {
        properties.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcut));
    }
    return properties;
}

int rowsHeight(const std::vector<DBusMenuNode>& rows, const MenuMetrics& metrics) {
    int height = 0;
    for (const DBusMenuNode& row : rows) {
        const bool separator =
            row.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        height += separator ? metrics.separator : metrics.row;
    }
    return height;
}

DBusMenuNode buildTree(const Menu& menu, const std::vector<int>& ids, MenuLabelRule rule,
                       const std::vector<MenuGroup>& folded) {
    DBusMenuNode root;
    root.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    const auto& items = menu.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto group = std::find_if(folded.begin(), folded.end(),
                                        [i](const MenuGroup& g) { return g.heading == i; });
        if (group == folded.end()) {
            root.children.push_back({ids[i], itemProperties(items[i], rule), {}});
            continue;
        }
        // The heading opens its group: enabled, or the host would not open it.
        DBusMenuNode parent{ids[i], {}, {}};
        parent.properties.insert(QStringLiteral("label"), dbusMenuLabel(items[i].title, rule));
        parent.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        for (std::size_t j = group->heading + 1; j < group->end; ++j) {
            parent.children.push_back({ids[j], itemProperties(items[j], rule), {}});
        }
        root.children.push_back(std::move(parent));
        i = group->end - 1;
    }
    return root;
}

// Ids and kinds of every node, in order, with the nesting: what a host has to read again when
// it changes.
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

}  // namespace

QString dbusMenuLabel(const QString& title, MenuLabelRule rule) {
    // A tab or line break would make a second column or line on some hosts; a title is one line.
    QString text = title;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (rule == MenuLabelRule::mnemonicUnderscore) {
        text.replace(QStringLiteral("_"), QStringLiteral("__"));
        return text;
    }
    // GNOME's extension runs label.replace(/_([^_])/, '$1') once: doubling the '_' it would
    // take gives it one to take, and every other '_' is shown as it is.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && text.at(i + 1) != QLatin1Char('_')) {
            text.insert(i, QLatin1Char('_'));
            break;
        }
    }
    return text;
}

int dbusMenuId(const Menu& menu, std::size_t index) {
    return idsOf(menu).at(index);
}

DBusMenuNode dbusMenuTree(const Menu& menu, MenuLabelRule rule, const MenuFit& fit) {
    const std::vector<int> ids = idsOf(menu);
    std::vector<MenuGroup> folded;
    DBusMenuNode tree = buildTree(menu, ids, rule, folded);
    if (fit.availableHeight <= 0) {
        return tree;
    }
    for (const MenuGroup& group : foldableGroups(menu)) {
        if (openedMenuHeight(tree, fit.metrics) <= fit.availableHeight) {
            break;
        }
        folded.push_back(group);
        tree = buildTree(menu, ids, rule, folded);
    }
    return tree;
}

int menuHeight(const DBusMenuNode& tree, const MenuMetrics& metrics) {
    return metrics.chrome + rowsHeight(tree.children, metrics);
}

int openedMenuHeight(const DBusMenuNode& tree, const MenuMetrics& metrics) {
    int tallest = 0;
    for (const DBusMenuNode& child : tree.children) {
        if (!child.children.empty()) {
            tallest = std::max(tallest, rowsHeight(child.children, metrics));
        }
    }
    const int top = menuHeight(tree, metrics);
    if (metrics.submenusInPlace) {
        return top + tallest;
    }
    return std::max(top, tallest > 0 ? metrics.chrome + tallest : 0);
}

int hostAvailableHeight(int workArea, int screen, double programScale, double hostScale) {
    const double program = programScale > 0 ? programScale : 1.0;
    const double host = std::max(program, hostScale);
    if (workArea <= 0) {
        return 0;
    }
    const double devicePixels =
        (workArea >= screen ? workArea - kUnknownPanels : workArea) * program;
    return std::max(1, int(devicePixels / host));
}

DBusMenuChange dbusMenuChange(const DBusMenuNode& before, const DBusMenuNode& after) {
    DBusMenuChange change;
    QList<QPair<int, QString>> oldShape, newShape;
    collectShape(before, oldShape);
    collectShape(after, newShape);
    change.layoutChanged = oldShape != newShape;
    // The properties of every entry that both trees have, by id, whether the shape changed or
    // not: GNOME Shell's AppIndicator extension re-reads only "type" and "children-display" of
    // the entries it holds when the layout changes (it fetches everything only for ids new to
    // it), so a text that changed together with the shape reaches it only this way.
    std::vector<const DBusMenuNode*> old, now;
    collectNodes(before, old);
    collectNodes(after, now);
    QHash<int, const DBusMenuNode*> oldById;
    for (const DBusMenuNode* node : old) {
        oldById.insert(node->id, node);
    }
    for (const DBusMenuNode* node : now) {
        const DBusMenuNode* previous = oldById.value(node->id, nullptr);
        if (!previous) {
            continue;
        }
        const QVariantMap& was = previous->properties;
        const QVariantMap& is = node->properties;
        QVariantMap changed;
        for (auto it = is.constBegin(); it != is.constEnd(); ++it) {
            if (was.value(it.key()) != it.value()) {
                changed.insert(it.key(), it.value());
            }
        }
        QStringList gone;
        for (auto it = was.constBegin(); it != was.constEnd(); ++it) {
            if (!is.contains(it.key())) {
                gone << it.key();
            }
        }
        if (!changed.isEmpty()) {
            change.updated.append({node->id, changed});
        }
        if (!gone.isEmpty()) {
            change.removed.append({node->id, gone});
        }
    }
    return change;
}

QList<QStringList> dbusMenuShortcut(const QString& shortcut) {
    if (shortcut.isEmpty()) {
        return {};
    }
    const QChar c = shortcut.at(0);
    QStringList tokens{QStringLiteral("Control")};
    if (c.isLetter() && c.isUpper()) {
        tokens << QStringLiteral("Shift");
    }
    if (c == QLatin1Char('+')) {
        tokens << QStringLiteral("plus");
    } else if (c == QLatin1Char('-')) {
        tokens << QStringLiteral("minus");
    } else {
        tokens << QString(c.toUpper());
    }
    return {tokens};
}

}  // namespace lumapad
