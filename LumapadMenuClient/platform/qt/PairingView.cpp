/*
 * Lays out a QR code above a one-line label and paints the code with hard pixel edges. PairingView
 * builds its fixed column once, in the constructor, while PixelImageView chooses and fits its
 * bitmap anew at each paint, so a move to a screen of another density needs no extra handling. An
 * accessibility factory presents the image views as graphics.
 */
#include "platform/qt/PairingView.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/qt/ImageConversion.h"
#include "platform/qt/LabelStyle.h"

namespace lumapad {

namespace {

// Both fit the 300 x 315 container: the image, the two margins of 8 and the spacing of 10 take 286
// of its height, which leaves 29 for the label and the stretch.
constexpr int imageSide = 260;
constexpr int labelWidth = 290;

}  // namespace

namespace {

// A widget that paints itself is a plain panel to a screen reader; the QR code is a picture.
QAccessibleInterface* graphicForImageView(const QString&, QObject* object) {
    if (auto* view = dynamic_cast<PixelImageView*>(object)) {
        return new QAccessibleWidget(view, QAccessible::Graphic);
    }
    // Null tells Qt that this factory does not handle the object, so that it goes on to the
    // others.
    return nullptr;
}

}  // namespace

PixelImageView::PixelImageView(Image image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    // The initialiser of a local static runs once per process, so the factory is installed with
    // the first view and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(graphicForImageView);
        return true;
    }();
    Q_UNUSED(installed);
}

void PixelImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    // size() is in device-independent pixels: a side of 260 at a ratio of 2 asks for a bitmap at
    // least 520 wide.
    const QImage& source = representationFor(image_, size(), devicePixelRatioF());
    QSizeF fitted = QSizeF(source.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), fitted);
    target.moveCenter(QRectF(rect()).center());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, source);
}

PairingView::PairingView(const Image& qrImage, const QString& label,
                         const QString& imageDescription) {
    setObjectName(QStringLiteral("pairingContainer"));
    setFixedSize(300, 315);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(10);

    imageView_ = new PixelImageView(qrImage);
    imageView_->setObjectName(QStringLiteral("pairingImage"));
    imageView_->setFixedSize(imageSide, imageSide);
    imageView_->setAccessibleName(imageDescription);
    stack->addWidget(imageView_, 0, Qt::AlignHCenter);

    const QFont font = systemFont(11);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("pairingLabel"));
    label_->setFont(font);
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label_->setWordWrap(false);
    label_->setFixedWidth(labelWidth);
    // Measured with the same font the label was given; with another one the shortened text could
    // still be wider than the label.
    label_->setText(QFontMetrics(font).elidedText(label, Qt::ElideMiddle, labelWidth));
    // A screen reader reads the whole address, not the shortened one.
    label_->setAccessibleName(label);
    if (label_->text() != label) {
        label_->setToolTip(label);
    }
    useSecondaryLabelColour(label_);
    stack->addWidget(label_, 0, Qt::AlignHCenter);
    // The stack ends where its items do; the rest of the container stays empty below.
    stack->addStretch(1);
}

}  // namespace lumapad
