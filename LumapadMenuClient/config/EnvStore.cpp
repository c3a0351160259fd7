#include "config/EnvStore.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>

#include "base/AtomicFile.h"
#include "config/EnvText.h"

namespace lumapad {

using namespace Qt::StringLiterals;

namespace {

QString reasonOf(int error) {
    return qt_error_string(error);
}

QString unreadableText(const QString& path, const QString& reason) {
    return QCoreApplication::translate("EnvStore", "無法讀取 %1：%2，未寫入任何變更。")
        .arg(path, reason);
}

std::pair<bool, QString> refused(const QString& message) {
    return {false, message};
}

// Whether anything (a file, a folder, a link) stands at `path`; lstat, so a link is not followed.
bool pathExists(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

// Why a .env that exists was not read, for the save's refusal; none when it was read.
std::optional<QString> unreadableReason(FileReadOutcome outcome, int error) {
    switch (outcome) {
        case FileReadOutcome::read:
        case FileReadOutcome::missing:
            return std::nullopt;
        case FileReadOutcome::failed:
            return reasonOf(error);
        case FileReadOutcome::notRegularFile:
            return QCoreApplication::translate("EnvStore",
                                               "這不是一般檔案（例如具名管道、裝置或資料夾）");
        case FileReadOutcome::tooLarge:
            return QCoreApplication::translate("EnvStore", "檔案大於 16 MB，不是設定檔");
    }
    return std::nullopt;
}

std::optional<QString> validationFailure(const std::map<QString, QString>& values) {
    for (const auto& [key, value] : values) {
        if (key.isEmpty() || key.contains(u'=') || containsLineBreak(key)) {
            return QCoreApplication::translate("EnvStore",
                                               "無法保存設定：鍵名「%1」無效，未寫入任何變更。")
                .arg(key);
        }
        if (containsLineBreak(value)) {
            return QCoreApplication::translate("EnvStore",
                                               "無法保存 %1：值含有換行字元，未寫入任何變更。")
                .arg(key);
        }
        // An unpaired surrogate has no UTF-8 form; writing a replacement would change the value.
        if (!QStringView(value).isValidUtf16()) {
            return QCoreApplication::translate("EnvStore",
                                               "無法保存 %1：值含有無效的字元，未寫入任何變更。")
                .arg(key);
        }
    }
    return std::nullopt;
}

std::pair<bool, QString> saveEnvFileWith(const QString& envPath, const QString& templatePath,
                                         const EnvValuesFor* valuesFor,
                                         const std::map<QString, QString>& fixedValues);

}  // namespace

std::optional<QString> readEnvText(const QString& envPath) {
    QByteArray bytes;
    int error = 0;
    if (readWholeFile(envPath, &bytes, &error, kEnvFileLimitBytes) != FileReadOutcome::read) {
        return std::nullopt;
    }
    const std::optional<EnvFileText> text = envFileText(bytes);
    if (!text) {
        return std::nullopt;
    }
    return decodeEnvText(text->body);
}

std::optional<QString> envValueIn(const std::optional<QString>& envText, const EnvKey& key) {
    if (!envText) {
        return std::nullopt;
    }
    return envValue(key,
                    [&envText](const QString& name) { return envValueFromText(*envText, name); });
}

std::optional<QString> readEnvValue(const QString& envPath, const QString& key) {
    const std::optional<QString> text = readEnvText(envPath);
    if (!text) {
        return std::nullopt;
    }
    return envValueFromText(*text, key);
}

std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const std::map<QString, QString>& values) {
    if (const std::optional<QString> failure = validationFailure(values)) {
        return refused(*failure);
    }
    return saveEnvFileWith(envPath, templatePath, nullptr, values);
}

std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const EnvValuesFor& valuesFor) {
    return saveEnvFileWith(envPath, templatePath, &valuesFor, {});
}

namespace {

// The save, with either fixed values or values chosen from the text read (which is decoded only
// then: a large file is otherwise carried through as bytes).
std::pair<bool, QString> saveEnvFileWith(const QString& envPath, const QString& templatePath,
                                         const EnvValuesFor* valuesFor,
                                         const std::map<QString, QString>& fixedValues) {
    int error = 0;
    const std::optional<QString> target = resolveSymbolicLinks(envPath, &error);
    if (!target) {
        return refused(unreadableText(envPath, reasonOf(error)));
    }
    // A link whose target is missing is not followed into a new file: where it points (often a
    // shared folder such as /tmp, or a place that moved) is not a settings file the user made.
    if (*target != envPath && !pathExists(*target)) {
        return refused(
            QCoreApplication::translate(
                "EnvStore", "無法保存 %1：這是連結，它指向的 %2 不存在，未寫入任何變更。")
                .arg(envPath, QDir::cleanPath(*target)));
    }

    QByteArray existing;
    QByteArray templateBytes;
    std::optional<EnvFileText> startingText;
    std::optional<QString> currentText;
    const FileReadOutcome outcome = readWholeFile(*target, &existing, &error, kEnvFileLimitBytes);
    if (const std::optional<QString> reason = unreadableReason(outcome, error)) {
        return refused(unreadableText(envPath, *reason));
    }
    if (outcome == FileReadOutcome::read) {
        startingText = envFileText(existing);
        if (!startingText) {
            return refused(
                QCoreApplication::translate(
                    "EnvStore", "無法讀取 %1：檔案不是有效的 UTF-8 文字，未寫入任何變更。")
                    .arg(envPath));
        }
        if (valuesFor != nullptr) {
            currentText = decodeEnvText(startingText->body);
        }
    } else if (readWholeFile(templatePath, &templateBytes, &error, kEnvFileLimitBytes) ==
               FileReadOutcome::read) {
        // Only a .env that does not exist starts from the template; a broken template is the
        // same as none.
        startingText = envFileText(templateBytes);
        if (startingText) {
            // The template's own byte order mark is not the new file's.
            startingText->hadByteOrderMark = false;
        }
    }

    const std::map<QString, QString> values =
        valuesFor != nullptr ? (*valuesFor)(currentText) : fixedValues;
    if (const std::optional<QString> failure = validationFailure(values)) {
        return refused(*failure);
    }
    // A new .env holds tokens, so only its owner may read it.
    error = replaceFileAtomically(*target, applyEnvValuesToFile(startingText, values), 0600);
    if (error != 0) {
        return refused(
            QCoreApplication::translate("EnvStore", "無法寫入 %1：%2。原有的檔案沒有變更。")
                .arg(*target, reasonOf(error)));
    }
    return {true, QString()};
}

}  // namespace

}  // namespace lumapad
