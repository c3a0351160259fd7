/*
 * Paints a line edit whose overlong text loses its middle. paintEvent() asks shownText() what to
 * draw: if that is the full text, QLineEdit paints as usual, otherwise the panel and the shortened
 * text are drawn here, inside the same textRect() that the shortening was measured against.
 */
#include "platform/qt/MiddleElidingLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace lumapad {

namespace {

// QLineEdit keeps this many pixels between the frame's contents and the text.
constexpr int lineEditHorizontalMargin = 2;

}  // namespace

QRect MiddleElidingLineEdit::textRect() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect rect = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    rect = rect.marginsRemoved(textMargins());
    return rect.adjusted(lineEditHorizontalMargin, 0, -lineEditHorizontalMargin, 0);
}

QString MiddleElidingLineEdit::shownText() const {
    // Returning the full text sends a masked field to QLineEdit's own painting; drawn by hand, its
    // text would appear unmasked.
    if (hasFocus() || echoMode() != QLineEdit::Normal) {
        return text();
    }
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

void MiddleElidingLineEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // An empty field takes this path too, so its placeholder is still drawn.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace lumapad
