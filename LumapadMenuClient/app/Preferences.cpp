#include "app/Preferences.h"

#include "app/AppDelegate.h"
#include "base/TextRules.h"

namespace lumapad {

bool truthValueOfText(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        ++i;
    }
    while (i < text.size() && text.at(i) == QLatin1Char('0')) {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
           c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

bool boolReading(const PreferenceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) {
        return *b;
    }
    if (const double* d = std::get_if<double>(&value)) {
        return *d != 0.0;
    }
    return truthValueOfText(std::get<QString>(value));
}

QString repoPathFrom(const std::optional<QString>& environmentValue, const QString& bundlePath,
                     const QString& currentDirectory) {
    if (environmentValue && !trimmedText(*environmentValue).isEmpty()) {
        return *environmentValue;
    }
    const qsizetype dist = bundlePath.lastIndexOf(QStringLiteral("/dist/"));
    if (dist >= 0) {
        return bundlePath.left(dist);
    }
    return currentDirectory;
}

QString AppDelegate::resolveRepoPath(const SystemInfo& system, const Bundle& bundle) {
    return repoPathFrom(system.environmentValue(QStringLiteral("LUMAPAD_REPO_PATH")),
                        bundle.bundlePath(), system.currentDirectory());
}

namespace {

// Every Boolean preference is on until the user switches it off.
bool switchPreference(const PreferenceStore& store, const QString& key) {
    const auto stored = store.objectForKey(key);
    return stored ? boolReading(*stored) : true;
}

}  // namespace

bool AppDelegate::isAutoConnectEnabled() const {
    return switchPreference(platform_.preferences(), DefaultsKey::autoConnectEnabled);
}

bool AppDelegate::isKeepAwakeEnabled() const {
    return switchPreference(platform_.preferences(), DefaultsKey::keepAwakeEnabled);
}

bool AppDelegate::isConnectionNoticesEnabled() const {
    return switchPreference(platform_.preferences(), DefaultsKey::connectionNoticesEnabled);
}

bool AppDelegate::isOfficialConnectionMode() const {
    // Only a stored text counts; the store's text reading of a Boolean or number is never the
    // mode's name.
    const auto stored = platform_.preferences().objectForKey(DefaultsKey::connectionMode);
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    return text && *text == QStringLiteral("official_chatgpt");
}

void AppDelegate::setAutoConnectEnabled(bool enabled) {
    platform_.preferences().setBool(DefaultsKey::autoConnectEnabled, enabled);
}

void AppDelegate::setKeepAwakeEnabled(bool enabled) {
    platform_.preferences().setBool(DefaultsKey::keepAwakeEnabled, enabled);
}

void AppDelegate::setConnectionNoticesEnabled(bool enabled) {
    platform_.preferences().setBool(DefaultsKey::connectionNoticesEnabled, enabled);
}

void AppDelegate::setOfficialConnectionMode(bool official) {
    platform_.preferences().setText(
        DefaultsKey::connectionMode,
        official ? QStringLiteral("official_chatgpt") : QStringLiteral("lumapad_self_hosted"));
}

}  // namespace lumapad
