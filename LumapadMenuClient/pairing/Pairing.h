#pragma once

#include <QString>
#include <optional>

#include "config/Settings.h"
#include "feedback/Notices.h"
#include "ports/Dialogs.h"
#include "ports/Image.h"

namespace lumapad {

// Pairing a phone: the link made of the backend's public address and the app's token from the
// .env, shown as a QR code. Main thread only.
class Pairing {
  public:
    Pairing(const Settings& settings, Dialogs& dialogs, Notices& notices)
        : settings_(settings), dialogs_(dialogs), notices_(notices) {}

    std::optional<QString> makePairingURL() const;
    static std::optional<Image> makeQRCodeImage(const QString& text, double size = 260.0);
    // The QR window, or a result window that says why there is none.
    void showPairingQR();

  private:
    const Settings& settings_;
    Dialogs& dialogs_;
    Notices& notices_;
};

}  // namespace lumapad
