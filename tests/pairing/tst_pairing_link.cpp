/*
 * Checks how a value is percent-encoded for a link's query and how the whole link is put together
 * from a base URL and a token. Fixed tables give input and expected output side by side; a second
 * group has no expected column and compares with Python's urllib instead, starting one child
 * process per row. The functions ending in _data fill the columns that the slot of the same name
 * fetches, so column names and types have to agree on both sides.
 */
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "config/EnvKeys.h"
#include "pairing/PairingLink.h"

using lumapad::pairingLink;
using lumapad::percentEncodeQueryValue;

namespace {

// An independent encoder of the same character set.
QString encodedByPython(const QString& value) {
    // The value goes in through standard input and the result comes back on standard output. On
    // failure the return is a text starting with '<', a character the encoding escapes, so the
    // caller's comparison fails and shows Python's error output.
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes Python decode standard input as UTF-8 whatever the locale of the test run is.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    python.setProcessEnvironment(environment);
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys,urllib.parse; print(urllib.parse.quote("
                                              "sys.stdin.read(), safe=\"-._~!$'()*,;:@/\"))")});
    python.write(value.toUtf8());
    // sys.stdin.read() returns only at end of file; with the channel left open, Python would wait
    // until the 30-second limit.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        return QStringLiteral("<python3 failed: %1>")
            .arg(QString::fromUtf8(python.readAllStandardError()));
    }
    // A line feed inside the value arrives as %0A, so the single raw one at the end is print's
    // own.
    QByteArray output = python.readAllStandardOutput();
    output.chop(1);  // print's line feed
    return QString::fromUtf8(output);
}

// Makes 1 to 23 characters, since the upper bound is exclusive. About one in eight is beyond the
// BMP and takes two QChars; the rest are single QChars of the pool, so no unpaired surrogate can
// arise.
QString randomValue(QRandomGenerator& random) {
    // Printable ASCII, a few controls and blanks, Latin, CJK, and characters beyond the BMP.
    // CR is left out: Python's text-mode standard input turns it into LF.
    static const QString pool = [] {
        QString characters;
        for (char16_t c = 0x20; c < 0x7F; ++c) {
            characters += QChar(c);
        }
        characters += QStringLiteral("\t\n\x7f\u00a0éüß€中文專案");
        return characters;
    }();
    static const char32_t astral[] = {U'😀', U'🇹', U'𝄞', U'𠜎'};
    QString value;
    const int length = int(random.bounded(1, 24));
    for (int i = 0; i < length; ++i) {
        if (random.bounded(8) == 0) {
            value += QString::fromUcs4(&astral[random.bounded(4)], 1);
        } else {
            value += pool.at(int(random.bounded(int(pool.size()))));
        }
    }
    return value;
}

}  // namespace

class PairingLinkTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void encode_data();
    void encode();
    void encodeMatchesPython_data();
    void encodeMatchesPython();
    void unpairedSurrogateLeftAsIs();
    void link_data();
    void link();
};

void PairingLinkTest::encode_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("URL with scheme, port and path stays readable")
        << "https://api.example.com:8443/v1/"
        << "https://api.example.com:8443/v1/";
    QTest::newRow("every mark of the set left as is") << "-._~!$'()*,;:@/"
                                                      << "-._~!$'()*,;:@/";
    // Left raw, & and = would split the query differently, and + may be read as a blank.
    QTest::newRow("query delimiters encoded") << "a&b+c=d?e"
                                              << "a%26b%2Bc%3Dd%3Fe";
    QTest::newRow("blank and percent sign") << "50 %"
                                            << "50%20%25";
    QTest::newRow("fragment and brackets") << "#[]"
                                           << "%23%5B%5D";
    // The escape works on UTF-8 bytes, not on characters: U+00E9 is the two bytes C3 A9.
    QTest::newRow("e with acute as upper-case UTF-8 bytes") << "é"
                                                            << "%C3%A9";
    QTest::newRow("emoji beyond the BMP") << "😀"
                                          << "%F0%9F%98%80";
    QTest::newRow("empty value") << ""
                                 << "";
}

void PairingLinkTest::encode() {
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(percentEncodeQueryValue(value), encoded);
}

void PairingLinkTest::encodeMatchesPython_data() {
    QTest::addColumn<QString>("value");
    QString punctuation;
    // From '!' to '~' without letters and digits, which leaves the 32 ASCII punctuation marks,
    // both those kept and those escaped.
    for (char c = 0x21; c < 0x7F; ++c) {
        if (!QChar(QLatin1Char(c)).isLetterOrNumber()) {
            punctuation += QLatin1Char(c);
        }
    }
    QTest::newRow("all ASCII punctuation") << punctuation;
    QTest::newRow("controls and blanks") << QStringLiteral("\x01\t \n\x7f");
    QTest::newRow("CJK and flags") << QStringLiteral("專案 🇹🇼 ok");
    QRandomGenerator random(20240611);  // fixed seed: the same values every run
    for (int i = 0; i < 40; ++i) {
        QTest::addRow("random %d", i) << randomValue(random);
    }
}

void PairingLinkTest::encodeMatchesPython() {
    QFETCH(QString, value);
    QCOMPARE(percentEncodeQueryValue(value), encodedByPython(value));
}

void PairingLinkTest::unpairedSurrogateLeftAsIs() {
    // No UTF-8 form exists, so the value comes back as it is (as the platform encoder that
    // reports failure), rather than with a replacement character.
    const QString value = QStringLiteral("a&") + QChar(0xD83D);
    // The ampersand stays raw too: the value comes back whole, with nothing encoded.
    QCOMPARE(percentEncodeQueryValue(value), value);
}

// In the link column a null QString stands for a call that must return no link, which is why those
// rows use QString() and not "".
void PairingLinkTest::link_data() {
    QTest::addColumn<QString>("baseURL");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("link");  // null: no link
    QTest::newRow("placeholder base URL")
        << lumapad::kPlaceholderPublicApiUrl << "tok"
        << "lumapad://configure?apiUrl=https://lumapad.example.com&token=tok";
    QTest::newRow("token trimmed of blanks and line breaks")
        << "https://a.example"
        << " \t tok \r\n"
        << "lumapad://configure?apiUrl=https://a.example&token=tok";
    QTest::newRow("plus and equals in the token reach the phone")
        << "https://a.example"
        << "ab+c/d=="
        << "lumapad://configure?apiUrl=https://a.example&token=ab%2Bc/d%3D%3D";
    // The blank inside the path becomes %20 while the final slash stays.
    QTest::newRow("base URL used as given, not trimmed again")
        << "https://a.example/x y/"
        << "t"
        << "lumapad://configure?apiUrl=https://a.example/x%20y/&token=t";
    QTest::newRow("empty base URL is no reason for no link")
        << ""
        << "t"
        << "lumapad://configure?apiUrl=&token=t";
    QTest::newRow("blank token gives no link") << "https://a.example"
                                               << " \t\n " << QString();
    QTest::newRow("empty token gives no link") << "https://a.example"
                                               << "" << QString();
}

void PairingLinkTest::link() {
    QFETCH(QString, baseURL);
    QFETCH(QString, token);
    QFETCH(QString, link);
    const std::optional<QString> made = pairingLink(baseURL, token);
    // QCOMPARE leaves the function on a mismatch, so a missing or unexpected link ends the test
    // here. Past it, an absent result is one that was expected, and there is no text to compare.
    QCOMPARE(made.has_value(), !link.isNull());
    if (made) {
        QCOMPARE(*made, link);
    }
}

QTEST_GUILESS_MAIN(PairingLinkTest)
#include "tst_pairing_link.moc"
