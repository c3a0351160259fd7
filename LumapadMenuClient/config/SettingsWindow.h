#pragma once

#include <QString>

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

// The settings dialog with the given initial values.
SettingsForm buildSettingsForm(const SettingsValues& values, const QString& homeDirectory);

}  // namespace lumapad
