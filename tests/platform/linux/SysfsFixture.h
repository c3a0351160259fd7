#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumapad::testing {

// One network interface as sysfs shows it.
struct FakeInterface {
    QString name{};
    int linkType = 1;            // `type`: ARPHRD_* number
    QByteArray devType{};        // DEVTYPE= in `uevent`, empty for none
    bool hardware = true;        // a `device` link to a parent device
    bool virtualDevice = false;  // lives under devices/virtual (as veth, bridges, tun do)
    QStringList folders{};       // extra sub-folders: wireless, bridge, bonding, ...
    QStringList files{};         // extra files: tun_flags, ...
    bool phy80211Link = false;
};

// Lays out `interfaces` under `base` like the kernel does (/sys/devices/.../net/<name>, linked
// from /sys/class/net/<name>) and returns the class/net folder. Empty on failure.
QString makeSysfsTree(const QString& base, const QList<FakeInterface>& interfaces);

}  // namespace lumapad::testing
