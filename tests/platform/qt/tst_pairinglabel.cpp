// The pairing window's address label, whose 290-wide line was laid out for an 11-point macOS
// font: at that size in pixels a pairing address of 40 characters shows whole, and a longer
// one is shortened in the middle while its tooltip and accessible name keep all of it. Runs at
// 1x and at 2x (QT_SCALE_FACTOR), where the same text must fit the same logical width.

#include <QLabel>
#include <QTest>

#include "platform/qt/PairingView.h"

using namespace lumapad;

namespace {

const QString kPrefix = QStringLiteral("API URL：");
constexpr int kLabelWidth = 290;

Image blankCode() {
    Image image;
    QImage bitmap(26, 26, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    image.bitmaps.push_back(bitmap);
    image.pointSize = QSizeF(260, 260);
    return image;
}

}  // namespace

class PairingLabelTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void showsTheAddressOrItsMiddleShortened_data();
    void showsTheAddressOrItsMiddleShortened();
};

void PairingLabelTest::showsTheAddressOrItsMiddleShortened_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("whole");
    auto add = [](const char* what, const QString& url, bool whole) {
        QTest::addRow("%s (%d characters)", what, int(url.size())) << url << whole;
    };
    // A Qt point is 4/3 of a pixel at 96 dpi: sized in points, the first three were shortened.
    add("a relay with a path", QStringLiteral("https://relay.example-home.net/api/v1"), true);
    add("a longer path", QStringLiteral("https://relay.example-home.net/api/v1/ab"), true);
    add("a port and a path", QStringLiteral("https://bridge.example.org:8443/pair/ios"), true);
    add("the placeholder address", QStringLiteral("https://lumapad.example"), true);
    add("a long path",
        QStringLiteral("https://relay.example-home.net/tenants/home-lab/api/v1/phone"), false);
    add("one long host name", "https://" + QString(70, QLatin1Char('a')) + ".example", false);
}

void PairingLabelTest::showsTheAddressOrItsMiddleShortened() {
    QFETCH(QString, url);
    QFETCH(bool, whole);
    const QString full = kPrefix + url;
    PairingView view(blankCode(), full, QString());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QLabel* label = view.label();

    QCOMPARE(label->width(), kLabelWidth);
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= kLabelWidth,
             qPrintable(label->text()));
    QCOMPARE(label->accessibleName(), full);
    if (whole) {
        QCOMPARE(label->text(), full);
        QCOMPARE(label->toolTip(), QString());
        return;
    }
    const QString shown = label->text();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(kPrefix + QStringLiteral("https://")));
    QVERIFY(shown.endsWith(url.right(4)));
    QCOMPARE(label->toolTip(), full);
}

QTEST_MAIN(PairingLabelTest)
#include "tst_pairinglabel.moc"
