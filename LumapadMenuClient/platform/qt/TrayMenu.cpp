#include "platform/qt/TrayMenu.h"

#include <QAction>
#include <QProxyStyle>
#include <algorithm>

#include "platform/qt/TrayMenuAccessible.h"

namespace lumapad {

namespace {

// The status lines are greyed entries that do nothing, and QMenu's arrow keys skip disabled
// entries: with the keyboard (and so with a screen reader) the status could not be read at all.
// This hint lets the keyboard stop on them, drawn greyed as before; Return on one does nothing.
class StatusLinesReachable final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled) {
            return 1;
        }
        // A menu taller than the screen scrolls rather than opening a second column beside
        // itself (Fusion's way), which can run off the screen's side. Folding (fitTo) keeps it
        // from coming to that on any screen the whole folded menu fits.
        if (hint == SH_Menu_Scrollable) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

std::unique_ptr<QMenu> ourMenu() {
    auto menu = std::make_unique<QMenu>();
    // Separators stay where the model puts them, also two in a row.
    menu->setSeparatorsCollapsible(false);
    auto* style = new StatusLinesReachable;
    style->setParent(menu.get());
    menu->setStyle(style);
    makeEntriesAccessible(*menu);
    return menu;
}

// Out of every menu it is shown in.
void takeOut(QAction* action) {
    for (QObject* shownIn : action->associatedObjects()) {
        if (auto* widget = qobject_cast<QWidget*>(shownIn)) {
            widget->removeAction(action);
        }
    }
}

}  // namespace

TrayMenu::TrayMenu(std::function<void(MenuAction)> onAction)
    : onAction_(std::move(onAction)), menu_(ourMenu()) {}

TrayMenu::~TrayMenu() {
    for (QAction* action : actions_) {
        action->setMenu(static_cast<QMenu*>(nullptr));
    }
    submenus_.clear();
}

void TrayMenu::render(const Menu& model) {
    const std::size_t count = model.items.size();
    const bool resized = actions_.size() != count;
    while (actions_.size() < count) {
        auto* action = new QAction(menu_.get());
        action->setMenuRole(QAction::NoRole);
        // Not with a menu as the context: a QMenu drops every connection of an action to
        // itself when the action leaves it, as it does when its group folds.
        QObject::connect(action, &QAction::triggered, action,
                         [this, action] { triggered(action); });
        actions_.push_back(action);
    }
    while (actions_.size() > count) {
        QAction* action = actions_.back();
        actions_.pop_back();
        takeOut(action);
        // The action may be the one whose trigger led to this render.
        action->deleteLater();
    }
    items_ = model.items;
    std::vector<MenuGroup> groups = foldableGroups(model);
    const bool regrouped = groups != groups_;
    groups_ = std::move(groups);
    if (resized || regrouped) {
        arrange(std::min(folded_, groups_.size()));
    }
    for (std::size_t i = 0; i < count; ++i) {
        apply(i);
    }
}

void TrayMenu::fitTo(int height) {
    if (menu_->isVisible()) {
        return;
    }
    for (std::size_t folded = 0; folded <= groups_.size(); ++folded) {
        arrange(folded);
        // Scrollable, the menu measures its whole height; each submenu is shorter than the
        // group it came from.
        if (menu_->sizeHint().height() <= height) {
            return;
        }
    }
}

void TrayMenu::arrange(std::size_t folded) {
    for (QAction* action : actions_) {
        takeOut(action);
        action->setMenu(static_cast<QMenu*>(nullptr));
    }
    while (submenus_.size() > folded) {
        submenus_.pop_back();
    }
    while (submenus_.size() < folded) {
        submenus_.push_back(ourMenu());
    }
    folded_ = folded;
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        const auto group = std::find_if(groups_.begin(), groups_.begin() + std::ptrdiff_t(folded),
                                        [i](const MenuGroup& g) { return g.heading == i; });
        menu_->addAction(actions_[i]);
        if (group == groups_.begin() + std::ptrdiff_t(folded)) {
            continue;
        }
        QMenu* submenu = submenus_[std::size_t(group - groups_.begin())].get();
        for (std::size_t j = group->heading + 1; j < group->end; ++j) {
            submenu->addAction(actions_[j]);
        }
        actions_[i]->setMenu(submenu);
        i = group->end - 1;
    }
    for (std::size_t i = 0; i < actions_.size() && i < items_.size(); ++i) {
        apply(i);
    }
}

void TrayMenu::apply(std::size_t index) const {
    QAction* action = actions_[index];
    const MenuItem& item = items_[index];
    action->setSeparator(item.isSeparator);
    if (item.isSeparator) {
        return;
    }
    // QAction's setters compare first, so an unchanged property redraws nothing.
    action->setText(menuItemText(item.title));
    // A folded group's heading opens its submenu.
    action->setEnabled(item.enabled || action->menu<QMenu*>() != nullptr);
    action->setCheckable(item.checked.has_value());
    action->setChecked(item.checked.value_or(false));
    action->setShortcut(menuShortcut(item.shortcut));
    // A tray menu counts as a context menu, where Qt hides shortcuts unless asked.
    action->setShortcutVisibleInContextMenu(true);
}

void TrayMenu::triggered(QAction* action) {
    const auto found = std::find(actions_.begin(), actions_.end(), action);
    if (found == actions_.end()) {
        return;
    }
    const MenuItem item = items_[static_cast<std::size_t>(found - actions_.begin())];
    // Qt flips a checkable action before it reports the trigger; the menu shows the model's
    // state until the next render.
    action->setChecked(item.checked.value_or(false));
    if (item.isSeparator || !item.enabled || item.action == MenuAction::none) {
        return;
    }
    onAction_(item.action);
}

}  // namespace lumapad
