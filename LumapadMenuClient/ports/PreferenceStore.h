#pragma once

// The per-user preference store.

#include <QString>
#include <optional>
#include <variant>

namespace lumapad {

// A stored preference: a Boolean, a number or a text.
using PreferenceValue = std::variant<bool, double, QString>;

class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<PreferenceValue> value(const QString& key) const = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setText(const QString& key, const QString& value) = 0;
};

}  // namespace lumapad
