// .env contents no editor should leave behind: a save keeps every line it does not rewrite byte
// for byte, and a read after it gives the saved value.
#include <QTemporaryDir>
#include <QtTest>

#include "config/EnvStore.h"
#include "config/EnvText.h"
#include "fakes/TestSupport.h"

using namespace lumapad;

namespace {
// "KEY=value" items split at the first "=".
std::map<QString, QString> valuesFrom(const QStringList& items) {
    std::map<QString, QString> values;
    for (const QString& item : items) {
        values[item.section(u'=', 0, 0)] = item.section(u'=', 1);
    }
    return values;
}
}  // namespace

class BadEnvTextTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void saveThenRead_data();
    void saveThenRead();
    void textBeginningWithByteOrderMark();
};

void BadEnvTextTest::saveThenRead_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("reads");  // "KEY=value as read"

    // Found by fuzz_env: the reader let QString::fromUtf8 drop the second mark, so the first line
    // defined K for reading but not for saving, and the read gave the old value.
    QTest::newRow("second byte order mark is text of the first line")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbfK=old\n") << QStringList{"K=new"}
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbfK=old\n\nK=new\n") << QStringList{"K=new"};
    QTest::newRow("NUL bytes stay in their lines")
        << QByteArray("A=x\0y\nB\0=1\n", 11) << QStringList{"B=2"}
        << QByteArray("A=x\0y\nB\0=1\n\nB=2\n", 16)
        << QStringList{QStringLiteral("A=x") + QChar(0) + u'y', "B=2"};
    const QByteArray megabyte(1 << 20, 'v');
    QTest::newRow("1 MB line kept byte for byte")
        << "BIG=" + megabyte + "\r\nK=old\r\n"
        << QStringList{"K=new"} << "BIG=" + megabyte + "\r\nK=new\r\n"
        << QStringList{"BIG=" + QString::fromLatin1(megabyte), "K=new"};
    QTest::newRow("only line breaks: each ends an empty line")
        << QByteArray("\n\r\n\v\f\r\xc2\x85\xe2\x80\xa8\xe2\x80\xa9") << QStringList{"K=v"}
        << QByteArray("\n\r\n\n\n\n\n\n\n\nK=v\n") << QStringList{"K=v"};
}

void BadEnvTextTest::saveThenRead() {
    QFETCH(QByteArray, before);
    QFETCH(QStringList, saved);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, reads);
    QTemporaryDir dir;
    const QString env = dir.filePath(QStringLiteral(".env"));
    QVERIFY(testing::writeFileBytes(env, before));
    const auto [ok, message] =
        saveEnvFile(env, dir.filePath(QStringLiteral(".env.example")), valuesFrom(saved));
    QVERIFY2(ok, qPrintable(message));
    QVERIFY(testing::readFileBytes(env) == after);  // QCOMPARE would print a megabyte
    for (const auto& [key, value] : valuesFrom(reads)) {
        QVERIFY(readEnvValue(env, key) == value);
    }
}

void BadEnvTextTest::textBeginningWithByteOrderMark() {
    // Found by fuzz_env: the text rules decoded their result with QString::fromUtf8, which
    // dropped a U+FEFF that the given text began with.
    const QString text = QStringLiteral("\uFEFFK=old\nA=1");
    const QString saved = applyEnvValues(text, {{QStringLiteral("K"), QStringLiteral("new")}});
    QCOMPARE(saved, QStringLiteral("\uFEFFK=old\nA=1\n\nK=new\n"));
    QCOMPARE(envValueFromText(saved, QStringLiteral("K")), QStringLiteral("new"));
}

QTEST_GUILESS_MAIN(BadEnvTextTest)
#include "tst_bad_env_text.moc"
