// The one-line description of a network path in the menu.
#include <QtTest>

#include "control/NetworkReaction.h"

using namespace lumapad;

// Takes one NetworkPath through successive states to show that describePath first requires a
// satisfied status and then names a single link, Wi-Fi before wired before cellular.
class PathDescriptionTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void pathDescriptions() {
        NetworkPath path;
        QCOMPARE(describePath(path), QStringLiteral("網路未連線"));
        path.status = NetworkPath::Status::requiresConnection;
        path.usesWifi = true;
        QCOMPARE(describePath(path), QStringLiteral("網路未連線"));
        path.status = NetworkPath::Status::satisfied;
        // Wi-Fi is still set from the step before, so two links compete here; clearing the winner
        // each time uncovers the next.
        path.usesWiredEthernet = true;
        QCOMPARE(describePath(path), QStringLiteral("Wi-Fi 已連線"));
        path.usesWifi = false;
        path.usesCellular = true;
        QCOMPARE(describePath(path), QStringLiteral("有線網路已連線"));
        path.usesWiredEthernet = false;
        QCOMPARE(describePath(path), QStringLiteral("行動網路已連線"));
        path.usesCellular = false;
        QCOMPARE(describePath(path), QStringLiteral("網路已連線"));
    }
};

QTEST_GUILESS_MAIN(PathDescriptionTest)
#include "tst_path_description.moc"
