#include "platform/linux/DBusMenuLayout.h"

#include <QDBusVariant>
#include <algorithm>

namespace lumapad {

namespace {

// What GNOME Shell 43's AppIndicator extension draws (its PopupMenuItem and separator rows in
// the default theme), and the menu's own padding and the top bar above it.
constexpr int kGnomeRowHeight = 41;
constexpr int kGnomeSeparatorHeight = 13;
constexpr int kGnomeMenuChrome = 24;

QVariantMap itemProperties(const MenuItem& item, MenuHost host) {
    QVariantMap properties;
    if (item.isSeparator) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), dbusMenuLabel(item.title, host));
    // Absent means true: only a disabled entry says so, as hosts expect.
    if (!item.enabled) {
        properties.insert(QStringLiteral("enabled"), false);
    }
    if (item.checked) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), *item.checked ? 1 : 0);
    }
    const QList<QStringList> shortcut = dbusMenuShortcut(item.keyEquivalent);
    if (!shortcut.isEmpty()) {
        properties.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcut));
    }
    return properties;
}

bool isHeading(const MenuItem& item) {
    return !item.isSeparator && !item.enabled && !item.checked && item.action == MenuAction::none;
}

struct Group {
    std::size_t first = 0;  // index of the heading
    std::size_t end = 0;    // one past the group's last item
};

// The groups that may fold: a heading and at least one entry after it, up to the next
// separator.
std::vector<Group> foldableGroups(const Menu& menu) {
    std::vector<Group> groups;
    const auto& items = menu.items;
    std::size_t start = 0;
    while (start < items.size()) {
        std::size_t end = start;
        while (end < items.size() && !items[end].isSeparator) {
            ++end;
        }
        if (end - start > 1 && isHeading(items[start])) {
            groups.push_back({start, end});
        }
        start = end + 1;
    }
    return groups;
}

DBusMenuNode buildTree(const Menu& menu, MenuHost host, const std::vector<Group>& folded) {
    DBusMenuNode root;
    root.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    const auto& items = menu.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto group = std::find_if(folded.begin(), folded.end(),
                                        [i](const Group& g) { return g.first == i; });
        if (group == folded.end()) {
            root.children.push_back({int(i) + 1, itemProperties(items[i], host), {}});
            continue;
        }
        // The heading opens its group: enabled, or the host would not open it.
        DBusMenuNode parent{int(i) + 1, {}, {}};
        parent.properties.insert(QStringLiteral("label"), dbusMenuLabel(items[i].title, host));
        parent.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        for (std::size_t j = group->first + 1; j < group->end; ++j) {
            parent.children.push_back({int(j) + 1, itemProperties(items[j], host), {}});
        }
        root.children.push_back(std::move(parent));
        i = group->end - 1;
    }
    return root;
}

}  // namespace

QString dbusMenuLabel(const QString& title, MenuHost host) {
    // A tab or line break would make a second column or line on some hosts; a title is one line.
    QString text = title;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (host == MenuHost::mnemonicUnderscore) {
        text.replace(QStringLiteral("_"), QStringLiteral("__"));
        return text;
    }
    // The extension runs label.replace(/_([^_])/, '$1') once: doubling the '_' it would take
    // gives it one to take, and every other '_' is shown as it is.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('_') && text.at(i + 1) != QLatin1Char('_')) {
            text.insert(i, QLatin1Char('_'));
            break;
        }
    }
    return text;
}

DBusMenuNode dbusMenuTree(const Menu& menu, MenuHost host, int availableHeight) {
    std::vector<Group> folded;
    DBusMenuNode tree = buildTree(menu, host, folded);
    if (host != MenuHost::gnomeShell || availableHeight <= 0) {
        return tree;
    }
    // The status lines come first and say the most, so the groups fold from the bottom.
    std::vector<Group> groups = foldableGroups(menu);
    while (gnomeMenuHeight(tree) > availableHeight && !groups.empty()) {
        folded.push_back(groups.back());
        groups.pop_back();
        tree = buildTree(menu, host, folded);
    }
    return tree;
}

int gnomeMenuHeight(const DBusMenuNode& tree) {
    int height = kGnomeMenuChrome;
    for (const DBusMenuNode& child : tree.children) {
        const bool separator =
            child.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
        height += separator ? kGnomeSeparatorHeight : kGnomeRowHeight;
    }
    return height;
}

QList<QStringList> dbusMenuShortcut(const QString& keyEquivalent) {
    if (keyEquivalent.isEmpty()) {
        return {};
    }
    const QChar c = keyEquivalent.at(0);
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
