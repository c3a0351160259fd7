#include "platform/qt/TrayMenuAccessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QPointer>
#include <QStringList>

namespace lumapad {

namespace {

constexpr char kOursProperty[] = "lumapadTrayMenu";

// QMenu's mnemonic mark: "&&" is one "&", a single "&" marks the next character.
QString withoutMnemonic(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
        }
        shown.append(text.at(i));
    }
    return shown;
}

class MenuEntryAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MenuEntryAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return menu_ ? QAccessible::queryAccessibleInterface(menu_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid() || action_->isSeparator()) {
            return {};
        }
        switch (kind) {
            case QAccessible::Name:
                return withoutMnemonic(action_->text());
            case QAccessible::Accelerator:
                return action_->shortcut().toString(QKeySequence::NativeText);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override {
        if (!isValid() || action_->isSeparator()) {
            return QAccessible::Separator;
        }
        return action_->isCheckable() ? QAccessible::CheckBox : QAccessible::MenuItem;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (!menu_->isVisible() || !action_->isVisible()) {
            state.invisible = true;
        }
        if (action_->isSeparator() || !action_->isEnabled()) {
            state.disabled = true;
        }
        if (!action_->isSeparator()) {
            // The arrow keys stop on every entry, the greyed status lines included.
            state.focusable = true;
        }
        state.focused = menu_->activeAction() == action_;
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid() || action_->isSeparator() || !action_->isEnabled()) {
            return {};
        }
        return {action_->isCheckable() ? toggleAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (actionNames().contains(name)) {
            action_->trigger();
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (!actionNames().contains(name) || action_->shortcut().isEmpty()) {
            return {};
        }
        return {action_->shortcut().toString(QKeySequence::NativeText)};
    }

  private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* entryOfOurMenus(const QString&, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    if (action == nullptr) {
        return nullptr;
    }
    // The menu it is shown in: ours keep their actions and move them into a submenu when a
    // group folds.
    for (QObject* shownIn : action->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(shownIn);
        if (menu != nullptr && menu->property(kOursProperty).toBool()) {
            return new MenuEntryAccessible(menu, action);
        }
    }
    return nullptr;
}

}  // namespace

void makeEntriesAccessible(QMenu& menu) {
    static const bool installed = [] {
        QAccessible::installFactory(entryOfOurMenus);
        return true;
    }();
    Q_UNUSED(installed);
    menu.setProperty(kOursProperty, true);
}

}  // namespace lumapad
