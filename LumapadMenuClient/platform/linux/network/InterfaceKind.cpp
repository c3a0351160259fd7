#include "platform/linux/network/InterfaceKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumapad {

namespace {

// Link types from <linux/if_arp.h>.
constexpr int arphrdEther = 1;
constexpr int arphrdRawIp = 519;
constexpr int arphrdNone = 65534;

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(4096);
}

QByteArray ueventValue(const QByteArray& uevent, const QByteArray& key) {
    const QByteArray prefix = key + '=';
    for (const QByteArray& line : uevent.split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed();
        }
    }
    return {};
}

}  // namespace

InterfaceKind classifyInterface(const QString& sysfsNetRoot, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
        return InterfaceKind::other;
    }
    const QString folder = sysfsNetRoot + QLatin1Char('/') + name;
    if (!QFileInfo(folder).isDir()) {
        return InterfaceKind::other;
    }
    const auto exists = [&](const char* entry) {
        return QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(entry));
    };
    const QByteArray devType = ueventValue(readSmallFile(folder + QStringLiteral("/uevent")),
                                           QByteArrayLiteral("DEVTYPE"));
    bool typeOk = false;
    const int linkType = readSmallFile(folder + QStringLiteral("/type")).trimmed().toInt(&typeOk);

    // cfg80211 drivers add `wireless/` (wext) or the `phy80211` link; the uevent names it too.
    if (exists("wireless") || exists("phy80211") || devType == "wlan") {
        return InterfaceKind::wifi;
    }
    // Modems: usbnet and the WWAN framework tag their links DEVTYPE=wwan (often with an Ethernet
    // link type), while qmi_wwan in raw-IP mode and MHI modems show a bare IP link type. A bare
    // IP link on real hardware is a modem; tun devices have no `device`.
    const bool hardware = exists("device");
    if (devType == "wwan" || (typeOk && linkType == arphrdRawIp) ||
        (typeOk && linkType == arphrdNone && hardware && !exists("tun_flags"))) {
        return InterfaceKind::cellular;
    }
    if (!typeOk || linkType != arphrdEther || !hardware || !devType.isEmpty()) {
        // Bridges, bonds, VLANs, macvlans and the like name themselves in DEVTYPE.
        return InterfaceKind::other;
    }
    if (exists("bridge") || exists("bonding") || exists("tun_flags")) {
        return InterfaceKind::other;
    }
    // /sys/class/net entries are links into /sys/devices; software devices live under
    // devices/virtual even when a driver gives them a parent.
    const QString target = QFileInfo(folder).canonicalFilePath();
    if (target.contains(QStringLiteral("/devices/virtual/"))) {
        return InterfaceKind::other;
    }
    return InterfaceKind::wiredEthernet;
}

}  // namespace lumapad
