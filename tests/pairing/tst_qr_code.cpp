/*
 * Makes QR symbols from bytes, draws them and checks the picture twice: pixel by pixel against the
 * module matrix, then by letting the zbarimg program read the saved PNG and comparing the bytes it
 * prints. A second test goes through the limits and refusals: a picture too small for the symbol,
 * data that is empty or too long, and a matrix that is not square.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "pairing/QRCode.h"

using lumapad::qrModules;
using lumapad::renderQRCode;

namespace {

// What a phone camera would read: zbarimg decodes the picture and prints the symbol's bytes
// unconverted (-Sbinary), followed by one line feed.
QByteArray decodedByZbar(const QImage& image) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("qr.png"));
    // The failure texts take the place of decoded bytes, so the caller's comparison with the link
    // fails and prints the reason.
    if (!image.save(path, "PNG")) {
        return QByteArrayLiteral("<cannot save PNG>");
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) {
        return QByteArrayLiteral("<zbarimg found no symbol>");
    }
    QByteArray output = zbar.readAllStandardOutput();
    if (output.endsWith('\n')) {
        output.chop(1);
    }
    return output;
}

}  // namespace

class QRCodeTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void decodesBackToTheLink_data();
    void decodesBackToTheLink();
    void tooSmallOrUnencodable();
};

void QRCodeTest::decodesBackToTheLink_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("short link")
        << QByteArray("lumapad://configure?apiUrl=https://lumapad.example.com&token=abc") << 260;
    QByteArray longLink("lumapad://configure?apiUrl=https://relay.example.org:8443/bridge/&token=");
    // The prefix has 72 bytes and 29 pieces of 8 bring it to 304; the cut then leaves exactly 300.
    // It falls inside an escape, which does not matter because bytes are compared, not a parsed
    // link.
    while (longLink.size() < 300) {
        longLink.append("Zx9%2B-_");
    }
    longLink.truncate(300);
    QTest::newRow("300-byte link") << longLink << 260;
    QTest::newRow("non-ASCII link")
        << QStringLiteral("lumapad://configure?apiUrl=https://例子.example/專案&token=é😀").toUtf8()
        << 260;
    QTest::newRow("double size, odd remainder")
        << QByteArray("lumapad://configure?apiUrl=&token=t") << 521;
}

void QRCodeTest::decodesBackToTheLink() {
    QFETCH(QByteArray, data);
    QFETCH(int, pixelSize);
    const auto modules = qrModules(data);
    QVERIFY(modules.has_value());
    const int count = int(modules->size());
    // The side is 17 + 4 * version modules, so 21 for version 1 and 25 for version 2.
    QVERIFY(count >= 21 && (count - 21) % 4 == 0);  // a QR symbol of version 1 to 40
    const auto image = renderQRCode(*modules, pixelSize);
    QVERIFY(image.has_value());
    QCOMPARE(image->size(), QSize(pixelSize, pixelSize));

    // Every module a square of the same whole number of pixels, the symbol centred, and
    // everything else white: quiet zone and margin.
    const int scale = pixelSize / (count + 8);
    // The 8 is four modules of quiet zone on each side. With 29 modules in 521 pixels, scale is
    // 521 / 37 = 14, 3 pixels are left over, and the symbol starts at 1 + 56 = 57.
    const int origin = (pixelSize - scale * (count + 8)) / 2 + 4 * scale;
    for (int y = 0; y < pixelSize; ++y) {
        for (int x = 0; x < pixelSize; ++x) {
            // Pixels before the origin need a case of their own: integer division rounds towards
            // zero, so the margin just left of the symbol would otherwise count as column 0.
            const int column = x < origin ? -1 : (x - origin) / scale;
            const int row = y < origin ? -1 : (y - origin) / scale;
            const bool dark = column >= 0 && row >= 0 && column < count && row < count &&
                              (*modules)[size_t(row)][size_t(column)];
            if (image->pixel(x, y) != (dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255))) {
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is wrong").arg(x).arg(y)));
            }
        }
    }
    QCOMPARE(decodedByZbar(*image), data);
}

void QRCodeTest::tooSmallOrUnencodable() {
    const auto modules = qrModules("lumapad://configure?apiUrl=&token=t");
    QVERIFY(modules.has_value());
    // At this size one module is one pixel; a pixel less leaves a whole-number scale of 0.
    const int span = int(modules->size()) + 8;
    QVERIFY(!renderQRCode(*modules, span - 1).has_value());
    QVERIFY(!renderQRCode(*modules, 0).has_value());
    const auto smallest = renderQRCode(*modules, span);
    QVERIFY(smallest.has_value());
    QCOMPARE(smallest->size(), QSize(span, span));

    // Version 1 at level M holds 14 bytes (17 at L, 11 at Q): one more needs version 2.
    QCOMPARE(qrModules(QByteArray(14, 'a'))->size(), size_t(21));
    QCOMPARE(qrModules(QByteArray(15, 'a'))->size(), size_t(25));

    QVERIFY(!qrModules(QByteArray()).has_value());
    QVERIFY(!qrModules(QByteArray(2400, 'x')).has_value());  // beyond version 40 at level M
    QVERIFY(!renderQRCode({{true, false}, {true}}, 260).has_value());  // not square
}

QTEST_GUILESS_MAIN(QRCodeTest)
#include "tst_qr_code.moc"
