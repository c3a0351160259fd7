#pragma once

#include <QLabel>
#include <QWidget>

#include "ports/Image.h"

namespace lumapad {

// Draws an Image into its rectangle, scaled proportionally to fit, without smoothing (a QR
// code's modules stay sharp-edged), from the representation that suits the screen's pixel
// density at paint time.
class PixelImageView final : public QWidget {
  public:
    explicit PixelImageView(Image image, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Image image_;
};

// The pairing window's accessory: a 300 x 315 container holding, centred and 10 apart, 8 below
// its top, the 260 x 260 QR image above a one-line label (11 px, secondary colour, centred,
// shortened in the middle to 290; a shortened label keeps the whole text as its tooltip and
// its accessible name). The image is an accessible graphic named by `imageDescription`.
class PairingView final : public QWidget {
    // Its own meta-object: findChild<PairingView*> needs one (Qt 6.8 refuses a class without).
    Q_OBJECT
  public:
    PairingView(const Image& qrImage, const QString& label, const QString& imageDescription);

    PixelImageView* imageView() const { return imageView_; }
    QLabel* label() const { return label_; }

  private:
    PixelImageView* imageView_;
    QLabel* label_;
};

}  // namespace lumapad
