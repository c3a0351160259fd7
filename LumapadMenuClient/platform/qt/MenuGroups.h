#pragma once

#include <cstddef>
#include <vector>

#include "ports/Menu.h"

namespace lumapad {

// One group of a menu that can fold into a submenu under its heading: `heading` is the index
// of the heading's entry, `end` one past the group's last entry.
struct MenuGroup {
    std::size_t heading = 0;
    std::size_t end = 0;
    bool operator==(const MenuGroup&) const = default;
};

// A heading: a read-only entry without a check mark, which names what follows it.
inline bool isMenuHeading(const MenuItem& item) {
    return !item.isSeparator && !item.enabled && !item.checked && item.action == MenuAction::none;
}

// The groups of `menu` that may fold, in the order they fold when a menu is too tall for the
// screen: from the last group up, so the status board, which says the most, folds last. A group
// runs from a heading up to the next separator and has at least one entry besides the heading;
// the status board folds under its status line, not under the title above it, so the lamp and
// the status stay on the top level. Header only: the dbusmenu objects (built without the rest of
// the Qt adapter for the fuzzers) fold by it, and so does our own Qt menu.
inline std::vector<MenuGroup> foldableGroups(const Menu& menu) {
    std::vector<MenuGroup> groups;
    const auto& items = menu.items;
    std::size_t start = 0;
    while (start < items.size()) {
        std::size_t end = start;
        while (end < items.size() && !items[end].isSeparator) {
            ++end;
        }
        std::size_t heading = start;
        for (std::size_t i = start; i < end; ++i) {
            if (items[i].row == MenuRow::status) {
                heading = i;
            }
        }
        if (end - heading > 1 && isMenuHeading(items[heading])) {
            groups.push_back({heading, end});
        }
        start = end + 1;
    }
    return {groups.rbegin(), groups.rend()};
}

}  // namespace lumapad
