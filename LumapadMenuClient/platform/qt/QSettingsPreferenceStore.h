#pragma once

#include <QSettings>
#include <QVariant>

#include "ports/Platform.h"

namespace lumapad {

// What a value read from an INI file stands for. The INI format keeps no types and gives every
// value back as text: "true" and "false" are Booleans, a finite number is a number, anything
// else is text (a list, which QSettings makes of an unquoted value with commas, as the text it
// was).
std::optional<PreferenceValue> preferenceValueFromSetting(const QVariant& stored);

// $XDG_CONFIG_HOME/Lumapad/LumapadMenuClient.conf (XDG_CONFIG_HOME defaults to ~/.config).
QString preferencesFilePath();

// The preferences in that INI file. Keys are stored as given. Every set is written to disk at
// once, so a crash or a restart through a new process loses nothing.
class QSettingsPreferenceStore final : public PreferenceStore {
  public:
    QSettingsPreferenceStore();

    std::optional<PreferenceValue> value(const QString& key) const override;
    void setBool(const QString& key, bool value) override;
    void setText(const QString& key, const QString& value) override;

    QString fileName() const { return settings_.fileName(); }

  private:
    mutable QSettings settings_;
};

}  // namespace lumapad
