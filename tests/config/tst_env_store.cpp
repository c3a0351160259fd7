#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "config/EnvStore.h"
#include "config/EnvText.h"
#include "fakes/TestSupport.h"

using lumapad::readEnvValue;
using lumapad::saveEnvFile;
using lumapad::testing::readFileBytes;
using lumapad::testing::writeFileBytes;

namespace {

// "KEY=value" items, split at the first "=", as the map the settings window hands over.
std::map<QString, QString> valuesFrom(const QStringList& items) {
    std::map<QString, QString> values;
    for (const QString& item : items) {
        const qsizetype equals = item.indexOf(u'=');
        values[item.left(equals)] = item.mid(equals + 1);
    }
    return values;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}

// Runs `save` in a forked child, without root's power to write anywhere (root ignores folder
// permissions), and hands back its result.
std::pair<bool, QString> inUnprivilegedChild(
    const std::function<void()>& prepare, const std::function<std::pair<bool, QString>()>& save) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {true, QStringLiteral("pipe failed")};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        prepare();
        const auto [ok, message] = save();
        const QByteArray reply = QByteArray(ok ? "1" : "0") + message.toUtf8();
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], reply.data(), reply.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray reply;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            reply.append(buffer, got);
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (reply.isEmpty()) {
        return {true, QStringLiteral("the child reported nothing")};
    }
    return {reply.startsWith('1'), QString::fromUtf8(reply.mid(1))};
}

}  // namespace

class EnvStoreTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void readValue_data();
    void readValue();
    void save_data();
    void save();
    void lineBreaksFoundAtEveryOffset_data();
    void lineBreaksFoundAtEveryOffset();
    void refusedSaveWritesNothing_data();
    void refusedSaveWritesNothing();
    void filesThatAreNoSettingsFile_data();
    void filesThatAreNoSettingsFile();
    void unreadableFileNotReplaced_data();
    void unreadableFileNotReplaced();
    void permissions_data();
    void permissions();
    void symbolicLinkStaysALink_data();
    void symbolicLinkStaysALink();
    void writeFailureLeavesFileIntact_data();
    void writeFailureLeavesFileIntact();
};

void EnvStoreTest::readValue_data() {
    QTest::addColumn<QByteArray>("file");  // null: no .env at all
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("defined");
    QTest::addColumn<QString>("value");

    QTest::newRow("key and equals alone is the empty value")
        << QByteArray("A=\n") << "A" << true << "";
    QTest::newRow("no defining line gives none") << QByteArray("B=1\n") << "A" << false << "";
    QTest::newRow("missing file gives none") << QByteArray() << "A" << false << "";
    QTest::newRow("blanks around the value removed")
        << QByteArray("A= \t x y \t\n") << "A" << true << "x y";
    QTest::newRow("equals inside the value kept") << QByteArray("A=b=c") << "A" << true << "b=c";
    QTest::newRow("quotes are part of the value")
        << QByteArray("A=\"q r\"\n") << "A" << true << "\"q r\"";
    QTest::newRow("leading blank does not define") << QByteArray(" A=1\n") << "A" << false << "";
    QTest::newRow("number sign does not define") << QByteArray("#A=1\n") << "A" << false << "";
    QTest::newRow("export prefix does not define")
        << QByteArray("export A=1\n") << "A" << false << "";
    QTest::newRow("blank before equals does not define")
        << QByteArray("A =1\n") << "A" << false << "";
    QTest::newRow("other case does not define") << QByteArray("a=1\n") << "A" << false << "";
    QTest::newRow("longer key does not define") << QByteArray("AB=1\n") << "A" << false << "";
    QTest::newRow("first of two definitions") << QByteArray("A=1\nA=2\n") << "A" << true << "1";
    QTest::newRow("CR LF end is not in the value")
        << QByteArray("B=1\r\nA=2\r\nC=3\r\n") << "A" << true << "2";
    QTest::newRow("lone CR does not start a line when reading")
        << QByteArray("B=1\rA=2\n") << "A" << false << "";
    QTest::newRow("byte order mark does not hide the first key") << QByteArray(
                                                                        "\xEF\xBB\xBF"
                                                                        "A=1\n")
                                                                 << "A" << true << "1";
    QTest::newRow("invalid UTF-8 anywhere gives none")
        << QByteArray("A=1\n\xC3(\n") << "A" << false << "";
    QTest::newRow("non-ASCII value") << QByteArray("A=專案 é 😀\n") << "A" << true << "專案 é 😀";
}

void EnvStoreTest::readValue() {
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(bool, defined);
    QFETCH(QString, value);
    QTemporaryDir folder;
    const QString envPath = folder.filePath(QStringLiteral(".env"));
    if (!file.isNull()) {
        QVERIFY(writeFileBytes(envPath, file));
    }
    const std::optional<QString> read = readEnvValue(envPath, key);
    QCOMPARE(read.has_value(), defined);
    if (defined) {
        QCOMPARE(*read, value);
    }
}

void EnvStoreTest::save_data() {
    QTest::addColumn<QByteArray>("before");  // null: no .env
    QTest::addColumn<QByteArray>("templ");   // null: no .env.example
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("after");

    const QByteArray none;
    const QStringList settingsKeys{"OPENAI_API_KEY=e", "LUMAPAD_PUBLIC_API_URL=https://x.example",
                                   "LUMAPAD_PROJECT_ROOT=/home/u", "LUMAPAD_MAC_SERVICE_TOKEN=m",
                                   "LUMAPAD_APP_API_TOKEN=a"};
    const QByteArray settingsLines =
        "LUMAPAD_APP_API_TOKEN=a\n\nLUMAPAD_MAC_SERVICE_TOKEN=m\n\nLUMAPAD_PROJECT_ROOT=/home/u\n\n"
        "LUMAPAD_PUBLIC_API_URL=https://x.example\n\nOPENAI_API_KEY=e\n";

    QTest::newRow("rewritten line, rest of the file and final break kept")
        << QByteArray("# comment\nA=old\n\nB=2\n") << none << QStringList{"A=new"}
        << QByteArray("# comment\nA=new\n\nB=2\n");
    QTest::newRow("all definitions rewritten")
        << QByteArray("A=1\nB=x\nA=2\n") << none << QStringList{"A=3"}
        << QByteArray("A=3\nB=x\nA=3\n");
    QTest::newRow("old value dropped after the first equals")
        << QByteArray("A=1=2 # note\n") << none << QStringList{"A=n"} << QByteArray("A=n\n");
    QTest::newRow("emptied value written as key and equals")
        << QByteArray("A=1\n") << none << QStringList{"A="} << QByteArray("A=\n");
    QTest::newRow("value written verbatim, no quoting")
        << QByteArray("A=1\n") << none << QStringList{"A=\"x=y\" $HOME 'z'"}
        << QByteArray("A=\"x=y\" $HOME 'z'\n");
    QTest::newRow("lines that do not define the key stay, key appended")
        << QByteArray(" A=1\n#A=1\nexport A=1\nA =1\n") << none << QStringList{"A=x"}
        << QByteArray(" A=1\n#A=1\nexport A=1\nA =1\n\nA=x\n");
    QTest::newRow("append after a last line with text adds one empty line")
        << QByteArray("B=1") << none << QStringList{"A=x"} << QByteArray("B=1\n\nA=x\n");
    QTest::newRow("append after a final line break adds no second empty line")
        << QByteArray("B=1\n") << none << QStringList{"A=x"} << QByteArray("B=1\n\nA=x\n");
    QTest::newRow("append after a final empty line adds no second empty line")
        << QByteArray("B=1\n\n") << none << QStringList{"A=x"} << QByteArray("B=1\n\n\nA=x\n");
    QTest::newRow("existing empty file gets no leading empty line")
        << QByteArray("") << QByteArray("T=1\n") << QStringList{"B=2", "A=1"}
        << QByteArray("A=1\n\nB=2\n");
    QTest::newRow("five settings keys appended in code-point order")
        << QByteArray("X=1") << none << settingsKeys << QByteArray("X=1\n\n" + settingsLines);
    QTest::newRow("no file and no template: the keys alone")
        << none << none << settingsKeys << settingsLines;
    QTest::newRow("no file: template lines, rewritten and appended")
        << none
        << QByteArray("# template\nLUMAPAD_PUBLIC_API_URL=https://old.example\nOPENAI_API_KEY=\n")
        << QStringList{"LUMAPAD_PUBLIC_API_URL=https://new.example", "LUMAPAD_APP_API_TOKEN=t"}
        << QByteArray(
               "# template\nLUMAPAD_PUBLIC_API_URL=https://new.example\nOPENAI_API_KEY=\n\n"
               "LUMAPAD_APP_API_TOKEN=t\n");
    QTest::newRow("template ignored when the file exists")
        << QByteArray("A=1\n") << QByteArray("B=2\n") << QStringList{"A=9"} << QByteArray("A=9\n");
    QTest::newRow("invalid UTF-8 template counts as none")
        << none << QByteArray("B=\xFF\n") << QStringList{"A=1"} << QByteArray("A=1\n");
    QTest::newRow("lone line-break characters end lines and become LF")
        << QByteArray(
               "B=1\vC=2\fD=3\rE=4\xC2\x85"
               "F=5\xE2\x80\xA8G=6\xE2\x80\xA9H=7")
        << none << QStringList{"C=x"} << QByteArray("B=1\nC=x\nD=3\nE=4\nF=5\nG=6\nH=7\n");
    QTest::newRow("CR LF file rewritten without blank lines")
        << QByteArray("A=1\r\n# c\r\nB=2\r\n") << none << QStringList{"A=3"}
        << QByteArray("A=3\r\n# c\r\nB=2\r\n");
    QTest::newRow("CR LF file gains no blank line before an appended key")
        << QByteArray("A=1\r\nB=2\r\n") << none << QStringList{"C=3"}
        << QByteArray("A=1\r\nB=2\r\n\nC=3\n");
    QTest::newRow("CR LF file without final break")
        << QByteArray("A=1\r\nB=2") << none << QStringList{"B=5", "C=3"}
        << QByteArray("A=1\r\nB=5\n\nC=3\n");
    QTest::newRow("mixed line ends each kept")
        << QByteArray("A=1\r\nB=2\nC=3\r\n") << none << QStringList{"B=x"}
        << QByteArray("A=1\r\nB=x\nC=3\r\n");
    QTest::newRow("byte order mark kept and first line still rewritten")
        << QByteArray(
               "\xEF\xBB\xBF"
               "A=1\n")
        << none << QStringList{"A=2"}
        << QByteArray(
               "\xEF\xBB\xBF"
               "A=2\n");
    QTest::newRow("non-ASCII values written as UTF-8")
        << QByteArray("# 設定\nA=舊\n") << none << QStringList{"A=新 😀", "B=é"}
        << QByteArray("# 設定\nA=新 😀\n\nB=é\n");
}

void EnvStoreTest::save() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, templ);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    const QString envPath = folder.filePath(QStringLiteral(".env"));
    const QString templatePath = folder.filePath(QStringLiteral(".env.example"));
    if (!before.isNull()) {
        QVERIFY(writeFileBytes(envPath, before));
    }
    if (!templ.isNull()) {
        QVERIFY(writeFileBytes(templatePath, templ));
    }

    const auto [ok, message] = saveEnvFile(envPath, templatePath, valuesFrom(values));
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(readFileBytes(envPath), after);
    if (!templ.isNull()) {
        QCOMPARE(readFileBytes(templatePath), templ);
    }
    for (const auto& [key, value] : valuesFrom(values)) {
        QCOMPARE(readEnvValue(envPath, key), std::optional<QString>(value.trimmed()));
    }
    QCOMPARE(entriesOf(folder.path()).size(), templ.isNull() ? 1 : 2);

    // What the backend's scripts and users do next: a line of its own, every value kept.
    QProcess shell;
    shell.setWorkingDirectory(folder.path());
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), "echo KEY=1 >> .env"});
    QVERIFY(shell.waitForFinished(-1) && shell.exitCode() == 0);
    QCOMPARE(readFileBytes(envPath), after + "KEY=1\n");
    QCOMPARE(readEnvValue(envPath, QStringLiteral("KEY")), std::optional<QString>("1"));
    for (const auto& [key, value] : valuesFrom(values)) {
        QCOMPARE(readEnvValue(envPath, key), std::optional<QString>(value.trimmed()));
    }
}

void EnvStoreTest::lineBreaksFoundAtEveryOffset_data() {
    QTest::addColumn<QString>("lineBreak");
    QTest::addColumn<QString>("writtenBack");
    QTest::newRow("LF") << "\n"
                        << "\n";
    QTest::newRow("CR LF") << "\r\n"
                           << "\r\n";
    QTest::newRow("VT") << "\v"
                        << "\n";
    QTest::newRow("FF") << "\f"
                        << "\n";
    QTest::newRow("CR") << "\r"
                        << "\n";
    QTest::newRow("NEL") << QStringLiteral("\u0085") << "\n";
    QTest::newRow("LINE SEPARATOR") << QStringLiteral("\u2028") << "\n";
    QTest::newRow("PARAGRAPH SEPARATOR") << QStringLiteral("\u2029") << "\n";
}

void EnvStoreTest::lineBreaksFoundAtEveryOffset() {
    QFETCH(QString, lineBreak);
    QFETCH(QString, writtenBack);
    // ASCII around the break, and characters whose UTF-8 shares lead bytes with NEL (C2) and the
    // separators (E2 80) but which are no line breaks: a scanner that looks at bytes or whole
    // words must find the break wherever it falls and split at nothing else.
    for (const QString& filler : {QStringLiteral("a_Z9 #x"), QStringLiteral("£…€x")}) {
        for (int offset = 0; offset < 17; ++offset) {
            QString padding;
            for (int i = 0; i < offset; ++i) {
                padding += filler.at(i % filler.size());
            }
            const QString before = padding + lineBreak + "A=" + padding + lineBreak + padding;
            // A last line with text gets its line break.
            const QString after = padding + writtenBack + "A=x" + writtenBack + padding +
                                  (padding.isEmpty() ? "" : "\n");
            QCOMPARE(lumapad::applyEnvValues(before, {{"A", "x"}}), after);
        }
    }
}

void EnvStoreTest::refusedSaveWritesNothing_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");  // "%1": the .env path

    const QString invalid =
        QStringLiteral("無法讀取 %1：檔案不是有效的 UTF-8 文字，未寫入任何變更。");
    QTest::newRow("invalid UTF-8 file is not replaced by the template or the keys")
        << QByteArray("A=1\n\xC3(\n") << "A"
        << "2" << invalid;
    QTest::newRow("encoded surrogate is invalid UTF-8") << QByteArray("A=\xED\xA0\x80\n") << "A"
                                                        << "2" << invalid;
    QTest::newRow("truncated sequence at the end") << QByteArray("A=\xE5\xB0") << "A"
                                                   << "2" << invalid;

    const QString lineBreak =
        QStringLiteral("無法保存 SECRET_KEY：值含有換行字元，未寫入任何變更。");
    const std::pair<const char*, char16_t> breaks[] = {{"LF", u'\n'},
                                                       {"VT", u'\v'},
                                                       {"FF", u'\f'},
                                                       {"CR", u'\r'},
                                                       {"NEL", u'\x85'},
                                                       {"LINE SEPARATOR", u'\x2028'},
                                                       {"PARAGRAPH SEPARATOR", u'\x2029'}};
    for (const auto& [name, character] : breaks) {
        QTest::addRow("value with %s refused", name)
            << QByteArray("SECRET_KEY=old\n") << "SECRET_KEY"
            << QStringLiteral("tok") + QChar(character) + QStringLiteral("INJECTED=1") << lineBreak;
    }
    QTest::newRow("unpaired surrogate in a value refused")
        << QByteArray("SECRET_KEY=old\n") << "SECRET_KEY" << QString(QChar(0xD83D))
        << QStringLiteral("無法保存 SECRET_KEY：值含有無效的字元，未寫入任何變更。");
}

void EnvStoreTest::refusedSaveWritesNothing() {
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const QString envPath = folder.filePath(QStringLiteral(".env"));
    const QString templatePath = folder.filePath(QStringLiteral(".env.example"));
    QVERIFY(writeFileBytes(envPath, before));
    QVERIFY(writeFileBytes(templatePath, "A=template\n"));

    const auto [ok, text] = saveEnvFile(envPath, templatePath, {{key, value}, {"OTHER", "v"}});
    QVERIFY(!ok);
    QCOMPARE(text, QString(message).replace(QStringLiteral("%1"), envPath));
    QCOMPARE(readFileBytes(envPath), before);
    QCOMPARE(entriesOf(folder.path()), (QStringList{".env", ".env.example"}));
}

// What a .env can be besides a small text file: a FIFO (whose open waits for a writer, on the
// thread that asks), a link to a device that never ends, a huge file. Reading gives no value at
// once; saving refuses, names the reason and leaves the thing as it was.
void EnvStoreTest::filesThatAreNoSettingsFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // empty: a settings file
    const QString notRegular = QStringLiteral("這不是一般檔案（例如具名管道、裝置或資料夾）");
    const QString tooLarge = QStringLiteral("檔案大於 16 MB，不是設定檔");
    QTest::newRow("FIFO") << "fifo" << notRegular;
    QTest::newRow("link to /dev/zero") << "device" << notRegular;
    QTest::newRow("1 GB sparse file") << "gigabyte" << tooLarge;
    QTest::newRow("one byte over 16 MB") << "over" << tooLarge;
    QTest::newRow("exactly 16 MB is still read") << "limit" << QString();
}

void EnvStoreTest::filesThatAreNoSettingsFile() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString envPath = folder.filePath(QStringLiteral(".env"));
    const QByteArray native = QFile::encodeName(envPath);
    const QByteArray head("A=1\n#");
    auto sized = [&](qint64 size) {
        QFile file(envPath);
        return file.open(QIODevice::WriteOnly) && file.write(head) == head.size() &&
               file.resize(size);
    };
    if (kind == u"fifo") {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == u"device") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), envPath));
    } else if (kind == u"gigabyte") {
        QVERIFY(sized(qint64(1) << 30));
    } else {
        QVERIFY(sized(lumapad::kEnvFileLimitBytes + (kind == u"over" ? 1 : 0)));
    }

    // On a thread of its own: a read that blocks must fail the test, not hang it.
    std::promise<std::optional<QString>> read;
    std::future<std::optional<QString>> answer = read.get_future();
    std::thread reader([&] { read.set_value(readEnvValue(envPath, QStringLiteral("A"))); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // A writer lets a blocked open of the FIFO go on.
        ::close(::open(native.constData(), O_WRONLY | O_NONBLOCK));
        reader.join();
        QFAIL("reading the .env blocked");
    }
    reader.join();
    const std::optional<QString> value = answer.get();
    if (reason.isEmpty()) {
        QCOMPARE(value, std::optional<QString>(QStringLiteral("1")));
        const auto [ok, message] = saveEnvFile(envPath, QString(), {{"A", "2"}});
        QVERIFY2(ok, qPrintable(message));
        QVERIFY(readFileBytes(envPath).startsWith("A=2\n#"));
        return;
    }
    QCOMPARE(value, std::nullopt);
    const auto [ok, message] = saveEnvFile(envPath, QString(), {{"A", "2"}});
    QVERIFY(!ok);
    QCOMPARE(message, QStringLiteral("無法讀取 %1：%2，未寫入任何變更。").arg(envPath, reason));
    const QFileInfo after(envPath);
    QCOMPARE(after.isSymLink(), kind == u"device");
    if (kind == u"fifo") {
        struct stat status {};
        QVERIFY(::lstat(native.constData(), &status) == 0 && S_ISFIFO(status.st_mode));
    }
    QCOMPARE(entriesOf(folder.path()), QStringList{".env"});
}

void EnvStoreTest::unreadableFileNotReplaced_data() {
    QTest::addColumn<bool>("folderInItsPlace");  // else: a file its reader may not read
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder named .env")
        << true << QStringLiteral("這不是一般檔案（例如具名管道、裝置或資料夾）");
    QTest::newRow("no read permission") << false << qt_error_string(EACCES);
}

void EnvStoreTest::unreadableFileNotReplaced() {
    QFETCH(bool, folderInItsPlace);
    QFETCH(QString, reason);
    QTemporaryDir root;
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0777) == 0);
    const QString envPath = root.filePath(".env");
    const QString templatePath = root.filePath(".env.example");
    QVERIFY(writeFileBytes(templatePath, "A=template\n"));
    if (folderInItsPlace) {
        QVERIFY(QDir().mkpath(envPath));
    } else {
        QVERIFY(writeFileBytes(envPath, "A=1\n"));
        QVERIFY(::chmod(QFile::encodeName(envPath).constData(), 0) == 0);
    }

    const auto [ok, message] =
        inUnprivilegedChild([] {},
                            [&] {
                                return saveEnvFile(envPath, templatePath, {{"A", "2"}});
                            });
    QVERIFY(!ok);
    QCOMPARE(message, QStringLiteral("無法讀取 %1：%2，未寫入任何變更。").arg(envPath, reason));
    QCOMPARE(QFileInfo(envPath).isDir(), folderInItsPlace);
    if (!folderInItsPlace) {
        QVERIFY(::chmod(QFile::encodeName(envPath).constData(), 0600) == 0);
        QCOMPARE(readFileBytes(envPath), QByteArray("A=1\n"));
    }
    QCOMPARE(entriesOf(root.path()), (QStringList{".env", ".env.example"}));
}

void EnvStoreTest::permissions_data() {
    QTest::addColumn<int>("existingMode");  // -1: no .env yet
    QTest::addColumn<int>("expectedMode");
    QTest::newRow("0600 stays 0600") << 0600 << 0600;
    QTest::newRow("0640 stays 0640") << 0640 << 0640;
    QTest::newRow("0444 stays 0444") << 0444 << 0444;
    QTest::newRow("new file is 0600 whatever the umask") << -1 << 0600;
}

void EnvStoreTest::permissions() {
    QFETCH(int, existingMode);
    QFETCH(int, expectedMode);
    QTemporaryDir folder;
    const QString envPath = folder.filePath(QStringLiteral(".env"));
    if (existingMode >= 0) {
        QVERIFY(writeFileBytes(envPath, "A=1\n"));
        QVERIFY(::chmod(QFile::encodeName(envPath).constData(), existingMode) == 0);
    }
    const mode_t previous = ::umask(022);
    const auto [ok, message] = saveEnvFile(envPath, folder.filePath(".env.example"), {{"A", "2"}});
    ::umask(previous);
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(int(modeOf(envPath)), expectedMode);
    QCOMPARE(readEnvValue(envPath, "A"), std::optional<QString>("2"));
}

void EnvStoreTest::symbolicLinkStaysALink_data() {
    QTest::addColumn<QByteArray>("targetBefore");  // null: the link dangles
    QTest::addColumn<QByteArray>("targetAfter");
    QTest::addColumn<int>("targetMode");
    QTest::newRow("link to an existing file")
        << QByteArray("A=1\nB=2\n") << QByteArray("A=9\nB=2\n") << 0640;
    // The link's target is not the user's settings file: a save must not create it.
    QTest::newRow("dangling link is refused, its target not created")
        << QByteArray() << QByteArray() << 0;
}

void EnvStoreTest::symbolicLinkStaysALink() {
    QFETCH(QByteArray, targetBefore);
    QFETCH(QByteArray, targetAfter);
    QFETCH(int, targetMode);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath("repo") && QDir(folder.path()).mkpath("store"));
    const QString envPath = folder.filePath("repo/.env");
    const QString targetPath = folder.filePath("store/backend.env");
    if (!targetBefore.isNull()) {
        QVERIFY(writeFileBytes(targetPath, targetBefore));
        QVERIFY(::chmod(QFile::encodeName(targetPath).constData(), targetMode) == 0);
    }
    // A relative link, as a user makes with ln -s, through a second link.
    QVERIFY(::symlink("../store/link2", QFile::encodeName(envPath).constData()) == 0);
    QVERIFY(::symlink("backend.env",
                      QFile::encodeName(folder.filePath("store/link2")).constData()) == 0);

    QVERIFY(writeFileBytes(folder.filePath("repo/.env.example"), "A=1\n"));
    const auto [ok, message] =
        saveEnvFile(envPath, folder.filePath("repo/.env.example"), {{"A", "9"}});
    char link[256] = {};
    QVERIFY(::readlink(QFile::encodeName(envPath).constData(), link, sizeof link - 1) > 0);
    QCOMPARE(QByteArray(link), QByteArray("../store/link2"));
    QCOMPARE(entriesOf(folder.filePath("repo")), (QStringList{".env", ".env.example"}));
    if (targetBefore.isNull()) {
        QVERIFY(!ok);
        QCOMPARE(message, "無法保存 " + envPath + "：這是連結，它指向的 " + targetPath +
                              " 不存在，未寫入任何變更。");
        QCOMPARE(entriesOf(folder.filePath("store")), QStringList{"link2"});
        return;
    }
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(QFileInfo(envPath).canonicalFilePath(), QFileInfo(targetPath).canonicalFilePath());
    QCOMPARE(readFileBytes(targetPath), targetAfter);
    QCOMPARE(int(modeOf(targetPath)), targetMode);
    QCOMPARE(entriesOf(folder.filePath("store")), (QStringList{"backend.env", "link2"}));
}

void EnvStoreTest::writeFailureLeavesFileIntact_data() {
    QTest::addColumn<bool>("readOnlyFolder");  // else: the file size limit stops the write midway
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only folder") << true << qt_error_string(EACCES);
    QTest::newRow("write stopped midway (disk full)") << false << qt_error_string(EFBIG);
}

void EnvStoreTest::writeFailureLeavesFileIntact() {
    QFETCH(bool, readOnlyFolder);
    QFETCH(QString, reason);
    QTemporaryDir root;
    const QString folder = root.filePath("repo");
    QVERIFY(QDir().mkpath(folder));
    const QString envPath = folder + "/.env";
    const QByteArray before("# kept\nA=1\n");
    QVERIFY(writeFileBytes(envPath, before));
    // The child runs as nobody when the test runs as root: it must reach and read the file.
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(envPath).constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), readOnlyFolder ? 0555 : 0777) == 0);

    const auto prepare = [readOnlyFolder] {
        if (!readOnlyFolder) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{8, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    };
    const auto [ok, message] = inUnprivilegedChild(prepare, [&] {
        return saveEnvFile(envPath, folder + "/.env.example", {{"A", QString(200, u'x')}});
    });
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

    QVERIFY(!ok);
    QCOMPARE(message, QStringLiteral("無法寫入 %1：%2。原有的檔案沒有變更。").arg(envPath, reason));
    QCOMPARE(readFileBytes(envPath), before);
    QCOMPARE(entriesOf(folder), QStringList{".env"});
}

QTEST_GUILESS_MAIN(EnvStoreTest)
#include "tst_env_store.moc"
