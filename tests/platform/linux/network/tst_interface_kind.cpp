#include <QTemporaryDir>
#include <QTest>

#include "SysfsFixture.h"
#include "platform/linux/network/InterfaceKind.h"

using namespace lumapad;
using lumapad::testing::FakeInterface;

Q_DECLARE_METATYPE(lumapad::InterfaceKind)
Q_DECLARE_METATYPE(lumapad::testing::FakeInterface)

class InterfaceKindTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void classifiesFromSysfs_data();
    void classifiesFromSysfs();
    void unknownOrUnsafeNamesAreOther();
};

void InterfaceKindTest::classifiesFromSysfs_data() {
    QTest::addColumn<FakeInterface>("interface");
    QTest::addColumn<InterfaceKind>("expected");

    const auto wifi = InterfaceKind::wifi;
    const auto wired = InterfaceKind::wiredEthernet;
    const auto cellular = InterfaceKind::cellular;
    const auto other = InterfaceKind::other;

    // Wi-Fi links are Ethernet-typed: every Wi-Fi sign must win over the wired rule.
    QTest::newRow("wifi by wireless folder")
        << FakeInterface{.name = "wlp2s0", .folders = {"wireless"}} << wifi;
    QTest::newRow("wifi by phy80211 link")
        << FakeInterface{.name = "wlan0", .phy80211Link = true} << wifi;
    QTest::newRow("wifi by DEVTYPE=wlan")
        << FakeInterface{.name = "wlx00c0ca", .devType = "wlan"} << wifi;
    QTest::newRow("wired pci nic") << FakeInterface{.name = "enp3s0"} << wired;
    // usbnet modems are Ethernet-typed hardware too.
    QTest::newRow("cellular by DEVTYPE=wwan on ethernet type")
        << FakeInterface{.name = "wwp0s20u4", .devType = "wwan"} << cellular;
    QTest::newRow("cellular by raw-ip link type")
        << FakeInterface{.name = "mhi_hwip0", .linkType = 519} << cellular;
    QTest::newRow("cellular by bare ip link on hardware")
        << FakeInterface{.name = "wwan0", .linkType = 65534} << cellular;
    QTest::newRow("tun is not cellular") << FakeInterface{.name = "tun0",
                                                          .linkType = 65534,
                                                          .hardware = false,
                                                          .virtualDevice = true,
                                                          .files = {"tun_flags"}}
                                         << other;
    QTest::newRow("tap is not wired") << FakeInterface{.name = "tap0",
                                                       .hardware = false,
                                                       .virtualDevice = true,
                                                       .files = {"tun_flags"}}
                                      << other;
    QTest::newRow("bridge by bridge folder") << FakeInterface{.name = "br0",
                                                              .hardware = false,
                                                              .virtualDevice = true,
                                                              .folders = {"bridge"}}
                                             << other;
    // A bridge over a real port still must not count as the port.
    QTest::newRow("bridge by DEVTYPE with a device link")
        << FakeInterface{.name = "br1", .devType = "bridge", .folders = {"bridge"}} << other;
    QTest::newRow("bond by bonding folder") << FakeInterface{.name = "bond0",
                                                             .hardware = false,
                                                             .virtualDevice = true,
                                                             .folders = {"bonding"}}
                                            << other;
    QTest::newRow("vlan by DEVTYPE")
        << FakeInterface{.name = "enp3s0.10", .devType = "vlan"} << other;
    QTest::newRow("veth has no device")
        << FakeInterface{.name = "veth1a2b", .hardware = false, .virtualDevice = true} << other;
    QTest::newRow("virtual device with a parent link")
        << FakeInterface{.name = "macvtap0", .virtualDevice = true} << other;
    QTest::newRow("loopback") << FakeInterface{.name = "lo",
                                               .linkType = 772,
                                               .hardware = false,
                                               .virtualDevice = true}
                              << other;
}

void InterfaceKindTest::classifiesFromSysfs() {
    QFETCH(FakeInterface, interface);
    QFETCH(InterfaceKind, expected);
    QTemporaryDir base;
    // A neighbour of each other kind, so that no rule reads the wrong folder.
    const QList<FakeInterface> all{interface,
                                   FakeInterface{.name = "zz-wifi", .folders = {"wireless"}},
                                   FakeInterface{.name = "zz-wired"}};
    const QString root = lumapad::testing::makeSysfsTree(base.path(), all);
    QVERIFY(!root.isEmpty());
    QCOMPARE(classifyInterface(root, interface.name), expected);
    QCOMPARE(classifyInterface(root, "zz-wifi"), InterfaceKind::wifi);
    QCOMPARE(classifyInterface(root, "zz-wired"), InterfaceKind::wiredEthernet);
}

void InterfaceKindTest::unknownOrUnsafeNamesAreOther() {
    QTemporaryDir base;
    const QString root =
        lumapad::testing::makeSysfsTree(base.path(), {FakeInterface{.name = "eth0"}});
    QCOMPARE(classifyInterface(root, "eth1"), InterfaceKind::other);
    QCOMPARE(classifyInterface(root, ""), InterfaceKind::other);
    // A name that walks out of the folder must not reach the wired interface beside it.
    QCOMPARE(classifyInterface(root + "/eth0/device", "../eth0"), InterfaceKind::other);
    QCOMPARE(classifyInterface(base.path() + "/missing", "eth0"), InterfaceKind::other);
}

QTEST_GUILESS_MAIN(InterfaceKindTest)
#include "tst_interface_kind.moc"
