#pragma once

#include <QLabel>
#include <QRect>
#include <QWidget>

namespace lumapad {

// The tray icon's own message, for a desktop without a notification server: a small framed
// window beside the icon with the title in bold and the body under it, gone after 10 s or at a
// click. Placed as the menu is (PopupPlacement): away from the panel, inside the screen.
class TrayBalloon final : public QWidget {
  public:
    TrayBalloon();

    void showBeside(const QRect& icon, const QString& title, const QString& body);

    QString title() const { return title_->text(); }
    QString body() const { return body_->text(); }

    static constexpr int kShownMs = 10000;

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QLabel* title_;
    QLabel* body_;
    int hideTimer_ = 0;
    void timerEvent(QTimerEvent* event) override;
};

}  // namespace lumapad
