#include "pairing/Pairing.h"

#include <QCoreApplication>

#include "base/TextRules.h"
#include "pairing/PairingLink.h"
#include "pairing/QRCode.h"

namespace lumapad {

std::optional<QString> Pairing::makePairingURL() const {
    const QString baseURL =
        settings_.loadEnvValue(EnvKeys::publicApiUrl).value_or(kPlaceholderPublicApiUrl);
    return pairingLink(baseURL, settings_.loadEnvValue(EnvKeys::appApiToken).value_or(QString()));
}

std::optional<Image> Pairing::makeQRCodeImage(const QString& text, double size) {
    const auto modules = qrModules(text.toUtf8());
    if (!modules || size <= 0) {
        return std::nullopt;
    }
    // A 1x and a 2x bitmap of the same symbol, each with whole-pixel modules, so the code stays
    // crisp on both kinds of screen.
    Image image;
    image.pointSize = QSizeF(size, size);
    for (int scale : {1, 2}) {
        std::optional<QImage> pixels = renderQRCode(*modules, int(size * scale));
        if (!pixels) {
            return std::nullopt;
        }
        image.bitmaps.push_back(std::move(*pixels));
    }
    return image;
}

void Pairing::showPairingQR() {
    const std::optional<QString> link = makePairingURL();
    if (!link) {
        notices_.showResultWindow(
            QCoreApplication::translate("PairingFlow", "無法生成配對 QR"),
            QCoreApplication::translate(
                "PairingFlow", "請先在 .env 設定 LUMAPAD_APP_API_TOKEN，然後重新整理連線。"),
            true);
        return;
    }
    std::optional<Image> qr = makeQRCodeImage(*link);
    if (!qr) {
        notices_.showResultWindow(
            QCoreApplication::translate("PairingFlow", "無法生成配對 QR"),
            QCoreApplication::translate("PairingFlow", "QR 圖片生成失敗，請稍後再試。"), true);
        return;
    }
    const QString baseURL =
        settings_.loadEnvValue(EnvKeys::publicApiUrl).value_or(kPlaceholderPublicApiUrl);
    PairingWindowSpec spec;
    spec.alert.headline = QCoreApplication::translate("PairingFlow", "手機配對 QR");
    spec.alert.body = QCoreApplication::translate(
        "PairingFlow", "用 iPhone 系統相機掃描，下方 Lumapad 會自動填入 API URL 與 Token。");
    spec.alert.style = AlertStyle::informational;
    spec.alert.buttons = {QCoreApplication::translate("Feedback", "好")};
    spec.qrImage = std::move(*qr);
    spec.label = QCoreApplication::translate("PairingFlow", "API URL：%1").arg(baseURL);
    spec.imageDescription =
        QCoreApplication::translate("PairingFlow", "配對 QR 碼：連線到 %1").arg(baseURL);
    dialogs_.runPairingWindow(spec);
}

}  // namespace lumapad
