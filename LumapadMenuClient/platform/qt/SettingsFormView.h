#pragma once

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <map>

#include "ports/SettingsForm.h"

namespace lumapad {

// The settings form's scrolling accessory: the elements stacked in order inside a 540 wide
// document, in a 560 x 560 scroll area with the vertical scroll bar always shown and no
// horizontal one. Widths and font sizes come in macOS points, one logical pixel each (systemFont).
class SettingsFormView final : public QWidget {
  public:
    // `onAction` runs when a form button is pressed; the dialog stays open.
    SettingsFormView(const std::vector<SettingsElement>& elements,
                     std::function<void(MenuAction)> onAction);

    // Each field's text as edited, by key.
    std::map<QString, QString> fieldTexts() const;
    // The first text field in the form's order; none in a form without one.
    QLineEdit* firstField() const { return firstField_; }

  private:
    std::function<void(MenuAction)> onAction_;
    std::map<QString, QLineEdit*> fields_;
    QLineEdit* firstField_ = nullptr;
};

}  // namespace lumapad
