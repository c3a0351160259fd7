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
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

TrayMenu::TrayMenu(std::function<void(MenuAction)> onAction)
    : onAction_(std::move(onAction)), menu_(std::make_unique<QMenu>()) {
    // Separators stay where the model puts them, also two in a row.
    menu_->setSeparatorsCollapsible(false);
    auto* style = new StatusLinesReachable;
    style->setParent(menu_.get());
    menu_->setStyle(style);
    makeEntriesAccessible(*menu_);
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::render(const Menu& model) {
    const std::size_t count = model.items.size();
    while (actions_.size() < count) {
        auto* action = new QAction(menu_.get());
        action->setMenuRole(QAction::NoRole);
        QObject::connect(action, &QAction::triggered, menu_.get(),
                         [this, action] { triggered(action); });
        menu_->addAction(action);
        actions_.push_back(action);
    }
    while (actions_.size() > count) {
        QAction* action = actions_.back();
        actions_.pop_back();
        menu_->removeAction(action);
        // The action may be the one whose trigger led to this render.
        action->deleteLater();
    }
    items_ = model.items;
    for (std::size_t i = 0; i < count; ++i) {
        apply(actions_[i], items_[i]);
    }
}

void TrayMenu::apply(QAction* action, const MenuItem& item) const {
    action->setSeparator(item.isSeparator);
    if (item.isSeparator) {
        return;
    }
    // QAction's setters compare first, so an unchanged property redraws nothing.
    action->setText(menuItemText(item.title));
    action->setEnabled(item.enabled);
    action->setCheckable(item.checked.has_value());
    action->setChecked(item.checked.value_or(false));
    action->setShortcut(menuShortcut(item.keyEquivalent));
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
