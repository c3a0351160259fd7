#include "app/ConnectionLampState.h"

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
            return QStringLiteral("已連線");
        case ConnectionLampState::warning:
            return QStringLiteral("檢查中");
        case ConnectionLampState::error:
            return QStringLiteral("異常");
    }
    return {};
}

}  // namespace lumapad
