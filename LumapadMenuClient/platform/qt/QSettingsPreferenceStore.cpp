#include "platform/qt/QSettingsPreferenceStore.h"

#include <QStandardPaths>
#include <QStringList>
#include <cmath>

namespace lumapad {

std::optional<PreferenceValue> preferenceValueFromSetting(const QVariant& stored) {
    if (!stored.isValid()) {
        return std::nullopt;
    }
    switch (stored.typeId()) {
        case QMetaType::Bool:
            return stored.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return stored.toDouble();
        case QMetaType::QStringList:
            return stored.toStringList().join(QStringLiteral(", "));
        default:
            break;
    }
    const QString text = stored.toString();
    if (text == QLatin1String("true")) {
        return true;
    }
    if (text == QLatin1String("false")) {
        return false;
    }
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    if (isNumber && std::isfinite(number)) {
        return number;
    }
    return text;
}

QString preferencesFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lumapad/LumapadMenuClient.conf");
}

// By path: QSettings' own (IniFormat, UserScope, organisation, application) names the file
// "LumapadMenuClient.ini"; ".conf" is what the desktop's other programs use there.
QSettingsPreferenceStore::QSettingsPreferenceStore()
    : settings_(preferencesFilePath(), QSettings::IniFormat) {}

std::optional<PreferenceValue> QSettingsPreferenceStore::value(const QString& key) const {
    return preferenceValueFromSetting(settings_.value(key));
}

void QSettingsPreferenceStore::setBool(const QString& key, bool value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void QSettingsPreferenceStore::setText(const QString& key, const QString& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

}  // namespace lumapad
