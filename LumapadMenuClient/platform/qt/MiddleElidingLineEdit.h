#pragma once

#include <QLineEdit>

namespace lumapad {

// A single-line field that, like a text field with middle truncation, shows a text too long for
// it with its middle left out ("https://exa…/path/end") while it is not being edited. QLineEdit
// has no truncation of its own: it scrolls, showing only one end. Editing (keyboard focus)
// shows the whole text as usual; masked fields are never shortened.
class MiddleElidingLineEdit final : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

    // What the field draws when it is not being edited.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect textRect() const;
};

}  // namespace lumapad
