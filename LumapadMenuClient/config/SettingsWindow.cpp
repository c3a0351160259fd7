#include "config/SettingsWindow.h"

#include <QCoreApplication>

#include "base/TextRules.h"
#include "config/EnvKeys.h"
#include "config/EnvStore.h"

namespace lumapad {

SettingsElement makeSettingsSectionLabel(const QString& text) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::sectionLabel;
    element.text = text;
    return element;
}

SettingsElement makeSettingsRow(const QString& title, const SettingsField& field) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::row;
    element.text = title;
    element.field = field;
    return element;
}

SettingsField makeSettingsField(const QString& key, const QString& text,
                                const QString& placeholder) {
    return SettingsField{key, false, text, placeholder};
}

SettingsField makeSecureSettingsField(const QString& key, const QString& text,
                                      const QString& placeholder) {
    return SettingsField{key, true, text, placeholder};
}

SettingsElement makeSettingsHint(const QString& text, int lines) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::hint;
    element.text = text;
    element.lines = lines;
    return element;
}

SettingsElement makeSettingsButton(const QString& title, MenuAction action) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::button;
    element.text = title;
    element.action = action;
    return element;
}

SettingsForm buildSettingsForm(const SettingsValues& values, const QString& homeDirectory) {
    SettingsForm form;
    form.alert.headline = QCoreApplication::translate("SettingsWindow", "Lumapad 連線與桌面設定");
    form.alert.body = QCoreApplication::translate(
        "SettingsWindow",
        "這裡調整的是手機連線入口、電腦本機服務以及預設工作目錄。保存後會自動重新檢查連線。");
    form.alert.style = AlertStyle::informational;
    form.alert.buttons = {QCoreApplication::translate("SettingsWindow", "保存並刷新"),
                          QCoreApplication::translate("SettingsWindow", "打開 .env"),
                          QCoreApplication::translate("SettingsWindow", "取消")};

    const SettingsField url = makeSettingsField(EnvKeys::publicApiUrl.name, values.publicApiUrl,
                                                kPlaceholderPublicApiUrl);
    const SettingsField appToken =
        makeSecureSettingsField(EnvKeys::appApiToken.name, values.appToken,
                                QCoreApplication::translate("SettingsWindow", "手機端 API Token"));
    const SettingsField serviceToken = makeSecureSettingsField(
        EnvKeys::macServiceToken.name, values.serviceToken,
        QCoreApplication::translate("SettingsWindow", "電腦本機服務 Token"));
    const SettingsField projectRoot =
        makeSettingsField(EnvKeys::projectRoot.name, values.projectRoot, homeDirectory);
    const SettingsField openAI = makeSecureSettingsField(
        EnvKeys::openAIApiKey.name, values.openAIKey, QStringLiteral("OpenAI API Key"));

    form.elements = {
        makeSettingsSectionLabel(QCoreApplication::translate("SettingsWindow", "手機配對")),
        makeSettingsHint(
            QCoreApplication::translate("SettingsWindow",
                                        "第一次把手機接到這台電腦時，先在菜單欄顯示配對 QR，"
                                        "再用 iPhone 系統相機掃描即可自動帶入連線資訊。"),
            2),
        makeSettingsButton(QCoreApplication::translate("SettingsWindow", "顯示手機配對 QR"),
                           MenuAction::showPairingQR),
        makeSettingsSectionLabel(QCoreApplication::translate("SettingsWindow", "連線")),
        makeSettingsRow(QCoreApplication::translate("SettingsWindow", "手機連線 API URL"), url),
        makeSettingsRow(QCoreApplication::translate("SettingsWindow", "手機 App Token"), appToken),
        makeSettingsRow(QCoreApplication::translate("SettingsWindow", "電腦本機 Token"),
                        serviceToken),
        makeSettingsSectionLabel(QCoreApplication::translate("SettingsWindow", "專案")),
        makeSettingsRow(QCoreApplication::translate("SettingsWindow", "專案根目錄"), projectRoot),
        makeSettingsHint(
            QCoreApplication::translate("SettingsWindow",
                                        "專案根目錄用來限定手機端可瀏覽、讀取和展示的項目範圍。"
                                        "手機端新增項目只輸入名稱時，也會放到這個根目錄下。"
                                        "建議設為存放客戶項目的上層資料夾，例如 ~/APPtest "
                                        "或你的工作區根目錄。"),
            3),
        makeSettingsSectionLabel(QCoreApplication::translate("SettingsWindow", "語音輸入")),
        makeSettingsRow(QStringLiteral("OpenAI API Key"), openAI),
        makeSettingsHint(QCoreApplication::translate(
                             "SettingsWindow",
                             "OPENAI_API_KEY 只用在手機端的語音轉文字。"
                             "桌面 Codex 會話的模型、推理級別與權限仍以桌面端目前設定為準。"),
                         3),
        makeSettingsHint(QCoreApplication::translate(
                             "SettingsWindow",
                             "建議分開管理兩個 Token：手機 App 用 LUMAPAD_APP_API_TOKEN；"
                             "電腦本機服務用 LUMAPAD_MAC_SERVICE_TOKEN。"),
                         2),
    };
    return form;
}

namespace {

// The five settings with their keys, in the form's order.
constexpr QString SettingsValues::*kFieldOf[] = {
    &SettingsValues::publicApiUrl, &SettingsValues::appToken, &SettingsValues::serviceToken,
    &SettingsValues::projectRoot, &SettingsValues::openAIKey};
const EnvKey* const kKeyOf[] = {&EnvKeys::publicApiUrl, &EnvKeys::appApiToken,
                                &EnvKeys::macServiceToken, &EnvKeys::projectRoot,
                                &EnvKeys::openAIApiKey};

}  // namespace

SettingsValues settingsValuesFrom(const std::optional<QString>& envText,
                                  const QString& homeDirectory) {
    const auto read = [&envText](const EnvKey& key, const QString& fallback) {
        return envValueIn(envText, key).value_or(fallback);
    };
    SettingsValues values;
    values.publicApiUrl = read(EnvKeys::publicApiUrl, kPlaceholderPublicApiUrl);
    values.appToken = read(EnvKeys::appApiToken, QString());
    values.serviceToken = read(EnvKeys::macServiceToken, QString());
    values.projectRoot = read(EnvKeys::projectRoot, homeDirectory);
    values.openAIKey = read(EnvKeys::openAIApiKey, QString());
    return values;
}

std::map<QString, QString> settingsToSave(const SettingsValues& shown,
                                          const std::map<QString, QString>& fieldTexts,
                                          const SettingsValues& current) {
    std::map<QString, QString> saved;
    for (size_t i = 0; i < std::size(kKeyOf); ++i) {
        const QString& name = kKeyOf[i]->name;
        // A field the dialog did not report was not edited; it is never saved empty, which
        // would wipe a token.
        const auto found = fieldTexts.find(name);
        const QString text =
            trimmedText(found == fieldTexts.end() ? shown.*kFieldOf[i] : found->second);
        saved[name] = text == shown.*kFieldOf[i] ? current.*kFieldOf[i] : text;
    }
    return saved;
}

}  // namespace lumapad
