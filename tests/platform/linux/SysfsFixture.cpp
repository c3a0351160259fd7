/*
 * Builds a small imitation of sysfs on disk for code that inspects network interfaces. Each
 * interface gets a real folder under devices, filled with its attribute files, and a symbolic link
 * to it in class/net.
 */
#include "SysfsFixture.h"

#include <QDir>
#include <QFile>

namespace lumapad::testing {

namespace {

bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

QString makeSysfsTree(const QString& base, const QList<FakeInterface>& interfaces) {
    const QString classNet = base + QStringLiteral("/class/net");
    if (!QDir().mkpath(classNet)) {
        return {};
    }
    int slot = 0;
    for (const FakeInterface& interface : interfaces) {
        // Only non-virtual interfaces use up a slot: the first gets 0000:00:1.0, the next
        // 0000:00:2.0. Virtual ones share a single parent.
        const QString parent =
            interface.virtualDevice
                ? base + QStringLiteral("/devices/virtual")
                : base + QStringLiteral("/devices/pci0000:00/0000:00:%1.0").arg(++slot);
        const QString folder = parent + QStringLiteral("/net/") + interface.name;
        // From here on the first failure makes the later steps of this interface be skipped; what
        // was already written stays on disk.
        bool ok = QDir().mkpath(folder);
        ok = ok && writeText(folder + QStringLiteral("/type"),
                             QByteArray::number(interface.linkType) + '\n');
        QByteArray uevent = "INTERFACE=" + interface.name.toUtf8() + "\nIFINDEX=7\n";
        // DEVTYPE goes in front, so a wlan type gives "DEVTYPE=wlan", then INTERFACE and IFINDEX.
        if (!interface.devType.isEmpty()) {
            uevent.prepend("DEVTYPE=" + interface.devType + '\n');
        }
        ok = ok && writeText(folder + QStringLiteral("/uevent"), uevent);
        if (interface.hardware) {
            // The hardware flag is independent of virtualDevice and defaults to true, so a virtual
            // interface without a device link has to clear it.
            ok = ok && QFile::link(parent, folder + QStringLiteral("/device"));
        }
        for (const QString& sub : interface.folders) {
            ok = ok && QDir().mkpath(folder + QLatin1Char('/') + sub);
        }
        for (const QString& file : interface.files) {
            ok = ok && writeText(folder + QLatin1Char('/') + file, "0x1002\n");
        }
        if (interface.phy80211Link) {
            const QString phy = base + QStringLiteral("/devices/ieee80211/phy0");
            ok = ok && QDir().mkpath(phy) && QFile::link(phy, folder + QStringLiteral("/phy80211"));
        }
        ok = ok && QFile::link(folder, classNet + QLatin1Char('/') + interface.name);
        if (!ok) {
            return {};
        }
    }
    return classNet;
}

}  // namespace lumapad::testing
