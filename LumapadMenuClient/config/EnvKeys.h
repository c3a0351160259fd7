#pragma once

// The one home of the .env keys this program reads and writes, with the names earlier versions
// of the backend used for them, and the rule every reader applies.

#include <QString>
#include <functional>
#include <optional>

namespace lumapad {

struct EnvKey {
    QString name;
    QString legacyName;  // empty: the key never had another name
};

namespace EnvKeys {
inline const EnvKey publicApiUrl{QStringLiteral("LUMAPAD_PUBLIC_API_URL"), QString()};
inline const EnvKey appApiToken{QStringLiteral("LUMAPAD_APP_API_TOKEN"),
                                QStringLiteral("TAVREL_APP_API_TOKEN")};
inline const EnvKey macServiceToken{QStringLiteral("LUMAPAD_MAC_SERVICE_TOKEN"),
                                    QStringLiteral("TAVREL_MAC_SERVICE_TOKEN")};
inline const EnvKey projectRoot{QStringLiteral("LUMAPAD_PROJECT_ROOT"),
                                QStringLiteral("TAVREL_PROJECT_ROOT")};
inline const EnvKey openAIApiKey{QStringLiteral("OPENAI_API_KEY"), QString()};
}  // namespace EnvKeys

// The placeholder for a missing public API URL, on a reserved example domain. One constant for
// every reader (pairing link, pairing window, settings window).
inline const QString kPlaceholderPublicApiUrl = QStringLiteral("https://lumapad.example.com");

// The value a reader takes for `key`: the current name's, else the legacy name's. A key present
// with an empty value is a value. `valueOf` looks one name up (in the file, or in its text).
inline std::optional<QString> envValue(
    const EnvKey& key, const std::function<std::optional<QString>(const QString&)>& valueOf) {
    std::optional<QString> value = valueOf(key.name);
    if (!value && !key.legacyName.isEmpty()) {
        value = valueOf(key.legacyName);
    }
    return value;
}

}  // namespace lumapad
