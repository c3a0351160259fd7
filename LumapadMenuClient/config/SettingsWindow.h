#pragma once

#include <QString>
#include <map>
#include <optional>

#include "ports/SettingsForm.h"

namespace lumapad {

// The form's elements, one builder per kind.
SettingsElement makeSettingsSectionLabel(const QString& text);
SettingsElement makeSettingsRow(const QString& title, const SettingsField& field);
SettingsField makeSettingsField(const QString& key, const QString& text,
                                const QString& placeholder);
SettingsField makeSecureSettingsField(const QString& key, const QString& text,
                                      const QString& placeholder);
SettingsElement makeSettingsHint(const QString& text, int lines = 2);
SettingsElement makeSettingsButton(const QString& title, MenuAction action);

// The five settings' initial texts, in the form's order.
struct SettingsValues {
    QString publicApiUrl;
    QString appToken;
    QString serviceToken;
    QString projectRoot;
    QString openAIKey;
};

// The dialog's buttons, in the form's order.
enum SettingsButton { saveAndRefresh = 0, openEnv = 1, cancel = 2 };

// The settings dialog with the given initial values.
SettingsForm buildSettingsForm(const SettingsValues& values, const QString& homeDirectory);

// The five values as the dialog shows them, from the text of a .env (none: no readable file):
// each key's value, else its legacy key's, else the reader's default.
SettingsValues settingsValuesFrom(const std::optional<QString>& envText,
                                  const QString& homeDirectory);

// What "保存並刷新" writes, by key. A field the user changed (its trimmed text is not what it
// showed) gives its trimmed text; every other field gives `current`, the value the file holds at
// the moment of the save, so that a token rotated or a key added by another program while the
// dialog was open is kept. Without such a change `current` is what was shown, and the save is the
// one the fields alone would make.
std::map<QString, QString> settingsToSave(const SettingsValues& shown,
                                          const std::map<QString, QString>& fieldTexts,
                                          const SettingsValues& current);

}  // namespace lumapad
