// Takes both keep-awake holds on the buses of its environment (DBUS_SESSION_BUS_ADDRESS,
// DBUS_SYSTEM_BUS_ADDRESS), reports the two statuses on stdout and runs until killed.

#include <QCoreApplication>
#include <cstdio>

#include "platform/linux/desktop/DBusPowerHolds.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    lumapad::DBusPowerHolds holds;
    const QString reason = QStringLiteral("Lumapad keeps the computer awake for the mobile bridge");
    const auto display = holds.create(lumapad::HoldKind::displaySleep, reason);
    const auto system = holds.create(lumapad::HoldKind::idleSleep, reason);
    std::printf("held %d %d\n", display ? 0 : 1, system ? 0 : 1);
    std::fflush(stdout);
    return app.exec();
}
