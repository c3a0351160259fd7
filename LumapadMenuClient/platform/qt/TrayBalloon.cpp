#include "platform/qt/TrayBalloon.h"

#include <QCursor>
#include <QFrame>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "platform/qt/PopupPlacement.h"

namespace lumapad {

TrayBalloon::TrayBalloon()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      title_(new QLabel(this)),
      body_(new QLabel(this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    // The texts are the program's and the backend's words, never markup.
    for (QLabel* label : {title_, body_}) {
        label->setParent(frame);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setMaximumWidth(360);
        layout->addWidget(label);
    }
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
}

void TrayBalloon::showBeside(const QRect& icon, const QString& title, const QString& body) {
    title_->setText(title);
    body_->setText(body);
    body_->setVisible(!body.isEmpty());
    adjustSize();
    const QList<ScreenArea> screens = currentScreenAreas();
    move(icon.isValid() ? popupPosition(icon, screens, size())
                        : popupPosition(QPoint(), QCursor::pos(), screens, size()));
    show();
    raise();
    if (hideTimer_) {
        killTimer(hideTimer_);
    }
    hideTimer_ = startTimer(kShownMs);
}

void TrayBalloon::mousePressEvent(QMouseEvent*) {
    hide();
}

void TrayBalloon::timerEvent(QTimerEvent* event) {
    if (event->timerId() == hideTimer_) {
        killTimer(hideTimer_);
        hideTimer_ = 0;
        hide();
    }
}

}  // namespace lumapad
