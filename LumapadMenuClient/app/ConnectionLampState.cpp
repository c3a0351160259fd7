/*
 * Maps each lamp state to its dot and its translated label, one switch for each, so a new state
 * needs a case in both.
 */
#include "app/ConnectionLampState.h"

#include <QCoreApplication>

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
    // With no default case, compilers can warn about a state left out; a value outside the enum
    // gets a null string.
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

}  // namespace lumapad
