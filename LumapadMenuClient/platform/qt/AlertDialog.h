#pragma once

#include <QDialog>
#include <QPushButton>
#include <vector>

#include "ports/Alert.h"

namespace lumapad {

// A window is known by its headline: the window manager's title and the name a screen reader
// announces (otherwise every window of the program reads as the application's name).
void nameAfterHeadline(QWidget& window, const AlertSpec& spec);

// A modal alert with room for a widget of its own below the texts (QMessageBox has none): the
// style's icon, the headline in bold, the informative text with its line breaks (a long one in a
// scrolling view), the accessory, and the buttons left to right in their order, the first one the
// default.
class AlertDialog final : public QDialog {
  public:
    // Takes ownership of `accessory` (which may be null).
    AlertDialog(const AlertSpec& spec, QWidget* accessory);

    // Runs it modally; the index of the button pressed, -1 when closed otherwise (Escape).
    int run();

    // A label lays its whole text out when the window opens, and a window of fixed size grows
    // with it: 64,000 characters take seconds and some 18,000 pixels of height. A body longer
    // than a screenful goes into a scrolling view, which lays out the lines it shows.
    static bool needsScrolling(const QString& text);

    const std::vector<QPushButton*>& buttons() const { return buttons_; }

  private:
    std::vector<QPushButton*> buttons_;
    int chosen_ = -1;
};

}  // namespace lumapad
