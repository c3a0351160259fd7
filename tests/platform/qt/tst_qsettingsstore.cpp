// The preference store in an XDG configuration folder of its own: where the file lies, what a
// value read back stands for, and that every set is on disk at once.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/qt/QSettingsPreferenceStore.h"

using namespace lumapad;

Q_DECLARE_METATYPE(std::optional<lumapad::PreferenceValue>)

namespace {

QTemporaryDir* configHome = nullptr;

QString configFile() {
    return configHome->path() + QStringLiteral("/Lumapad/LumapadMenuClient.conf");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class QSettingsStoreTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void storesInTheUsersConfigurationFolder();
    void valuesComeBackInANewProcess_data();
    void valuesComeBackInANewProcess();
    void storedTextMeans_data();
    void storedTextMeans();
};

void QSettingsStoreTest::init() {
    QFile::remove(configFile());
}

void QSettingsStoreTest::storesInTheUsersConfigurationFolder() {
    QSettingsPreferenceStore store;
    QCOMPARE(QDir::cleanPath(store.fileName()), QDir::cleanPath(configFile()));
    QCOMPARE(store.value(QStringLiteral("autoConnectEnabled")), std::optional<PreferenceValue>());

    store.setBool(QStringLiteral("autoConnectEnabled"), false);
    // On disk at once, under the key exactly as given.
    const QByteArray written = readAll(configFile());
    QVERIFY2(written.contains("autoConnectEnabled=false"), written.constData());
    store.setText(QStringLiteral("connectionMode"), QStringLiteral("official_chatgpt"));
    QVERIFY(readAll(configFile()).contains("connectionMode=official_chatgpt"));
}

void QSettingsStoreTest::valuesComeBackInANewProcess_data() {
    QTest::addColumn<QByteArray>("fileLine");
    QTest::addColumn<PreferenceValue>("expected");
    QTest::newRow("bool true") << QByteArray("keepAwakeEnabled=true") << PreferenceValue(true);
    QTest::newRow("bool false") << QByteArray("keepAwakeEnabled=false") << PreferenceValue(false);
    QTest::newRow("number from an older version")
        << QByteArray("keepAwakeEnabled=1") << PreferenceValue(1.0);
    QTest::newRow("mode text") << QByteArray("connectionMode=lumapad_self_hosted")
                               << PreferenceValue(QStringLiteral("lumapad_self_hosted"));
    QTest::newRow("upper-case text stays text")
        << QByteArray("connectionMode=OFFICIAL_CHATGPT")
        << PreferenceValue(QStringLiteral("OFFICIAL_CHATGPT"));
}

// What another run of the program (or an edit by hand) left in the file is read as its value.
void QSettingsStoreTest::valuesComeBackInANewProcess() {
    QFETCH(QByteArray, fileLine);
    QFETCH(PreferenceValue, expected);
    QDir().mkpath(QFileInfo(configFile()).path());
    QFile file(configFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + fileLine + "\n");
    file.close();

    QSettingsPreferenceStore store;
    const QString key = QString::fromLatin1(fileLine.left(fileLine.indexOf('=')));
    QCOMPARE(store.value(key), std::optional(expected));

    // And what this store writes reads back the same in a fresh one.
    if (const bool* flag = std::get_if<bool>(&expected)) {
        store.setBool(key, *flag);
    } else if (const QString* text = std::get_if<QString>(&expected)) {
        store.setText(key, *text);
    } else {
        return;
    }
    QSettingsPreferenceStore fresh;
    QCOMPARE(fresh.value(key), std::optional(expected));
}

void QSettingsStoreTest::storedTextMeans_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<std::optional<PreferenceValue>>("value");
    QTest::newRow("absent") << QVariant() << std::optional<PreferenceValue>();
    QTest::newRow("true") << QVariant(QStringLiteral("true"))
                          << std::optional<PreferenceValue>(true);
    QTest::newRow("false") << QVariant(QStringLiteral("false"))
                           << std::optional<PreferenceValue>(false);
    QTest::newRow("capitalised is text") << QVariant(QStringLiteral("True"))
                                         << std::optional<PreferenceValue>(QStringLiteral("True"));
    QTest::newRow("integer") << QVariant(QStringLiteral("0"))
                             << std::optional<PreferenceValue>(0.0);
    QTest::newRow("fraction") << QVariant(QStringLiteral("-2.5"))
                              << std::optional<PreferenceValue>(-2.5);
    QTest::newRow("not a number is text")
        << QVariant(QStringLiteral("nan")) << std::optional<PreferenceValue>(QStringLiteral("nan"));
    QTest::newRow("empty text") << QVariant(QString(""))
                                << std::optional<PreferenceValue>(QString(""));
    QTest::newRow("unquoted commas make a list")
        << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})
        << std::optional<PreferenceValue>(QStringLiteral("a, b"));
    QTest::newRow("typed bool before sync")
        << QVariant(true) << std::optional<PreferenceValue>(true);
    QTest::newRow("typed number") << QVariant(3) << std::optional<PreferenceValue>(3.0);
}

void QSettingsStoreTest::storedTextMeans() {
    QFETCH(QVariant, stored);
    QFETCH(std::optional<PreferenceValue>, value);
    QCOMPARE(preferenceValueFromSetting(stored), value);
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    configHome = &home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    QSettingsStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qsettingsstore.moc"
