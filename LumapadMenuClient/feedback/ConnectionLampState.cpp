#include "feedback/ConnectionLampState.h"

#include <QCoreApplication>

#include "base/TextRules.h"

namespace lumapad {

QString menuIcon(ConnectionLampState state) {
    switch (state) {
        case ConnectionLampState::ok:
            return QStringLiteral("🟢");
        case ConnectionLampState::warning:
            return QStringLiteral("🟡");
        case ConnectionLampState::error:
            return QStringLiteral("🔴");
    }
    return {};
}

QString menuLabel(ConnectionLampState state) {
    switch (state) {
        case ConnectionLampState::ok:
            return QCoreApplication::translate("ConnectionLampState", "已連線");
        case ConnectionLampState::warning:
            return QCoreApplication::translate("ConnectionLampState", "檢查中");
        case ConnectionLampState::error:
            return QCoreApplication::translate("ConnectionLampState", "異常");
    }
    return {};
}

// A status line is usually a word or a shell's one-line message; the first line of a backend's
// output can be anything up to the runner's bound, and every tray host copies the whole label
// into each layout it asks for.
QString statusBoardLine(const QString& text) {
    return menuLineText(text, 80, 77);
}

QString statusLine(ConnectionLampState state, const QString& statusText) {
    return QCoreApplication::translate("StatusMenu", "%1 連線狀態：%2")
        .arg(menuIcon(state), statusBoardLine(statusText));
}

}  // namespace lumapad
