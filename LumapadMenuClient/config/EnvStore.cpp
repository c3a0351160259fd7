#include "config/EnvStore.h"

#include <QFile>

#include "base/AtomicFile.h"
#include "config/EnvText.h"

namespace lumapad {

using namespace Qt::StringLiterals;

namespace {

QString reasonOf(int error) {
    return qt_error_string(error);
}

std::pair<bool, QString> refused(const QString& message) {
    return {false, message};
}

}  // namespace

std::optional<QString> readEnvValue(const QString& envPath, const QString& key) {
    QByteArray bytes;
    int error = 0;
    if (readWholeFile(envPath, &bytes, &error) != FileReadOutcome::read) {
        return std::nullopt;
    }
    const std::optional<EnvFileText> text = envFileText(bytes);
    if (!text) {
        return std::nullopt;
    }
    return envValueFromText(decodeEnvText(text->body), key);
}

std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const std::map<QString, QString>& values) {
    for (const auto& [key, value] : values) {
        if (key.isEmpty() || key.contains(u'=') || containsLineBreak(key)) {
            return refused(u"無法保存設定：鍵名「"_s + key + u"」無效，未寫入任何變更。"_s);
        }
        if (containsLineBreak(value)) {
            return refused(u"無法保存 "_s + key + u"：值含有換行字元，未寫入任何變更。"_s);
        }
        // An unpaired surrogate has no UTF-8 form; writing a replacement would change the value.
        if (!QStringView(value).isValidUtf16()) {
            return refused(u"無法保存 "_s + key + u"：值含有無效的字元，未寫入任何變更。"_s);
        }
    }

    int error = 0;
    const std::optional<QString> target = resolveSymbolicLinks(envPath, &error);
    if (!target) {
        return refused(u"無法讀取 "_s + envPath + u"："_s + reasonOf(error) +
                       u"，未寫入任何變更。"_s);
    }

    QByteArray existing;
    QByteArray templateBytes;
    std::optional<EnvFileText> startingText;
    const FileReadOutcome outcome = readWholeFile(*target, &existing, &error);
    switch (outcome) {
        case FileReadOutcome::failed:
            return refused(u"無法讀取 "_s + envPath + u"："_s + reasonOf(error) +
                           u"，未寫入任何變更。"_s);
        case FileReadOutcome::read:
            startingText = envFileText(existing);
            if (!startingText) {
                return refused(u"無法讀取 "_s + envPath +
                               u"：檔案不是有效的 UTF-8 文字，未寫入任何變更。"_s);
            }
            break;
        case FileReadOutcome::missing:
            // Only a .env that does not exist starts from the template; a broken template is
            // the same as none.
            if (readWholeFile(templatePath, &templateBytes, &error) == FileReadOutcome::read) {
                startingText = envFileText(templateBytes);
                if (startingText) {
                    // The template's own byte order mark is not the new file's.
                    startingText->hadByteOrderMark = false;
                }
            }
            break;
    }

    // A new .env holds tokens, so only its owner may read it.
    error = replaceFileAtomically(*target, applyEnvValuesToFile(startingText, values), 0600);
    if (error != 0) {
        return refused(u"無法寫入 "_s + *target + u"："_s + reasonOf(error) +
                       u"。原有的檔案沒有變更。"_s);
    }
    return {true, QString()};
}

}  // namespace lumapad
