#include "config/Preferences.h"

#include <QDir>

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

RepoPathChoice repoPathFrom(const std::optional<QString>& environmentValue,
                            const QString& programFolder, const std::optional<QString>& remembered,
                            const QString& currentDirectory) {
    if (environmentValue && !trimmedText(*environmentValue).isEmpty()) {
        return {*environmentValue, RepoPathSource::environment};
    }
    const qsizetype dist = programFolder.lastIndexOf(QStringLiteral("/dist/"));
    if (dist >= 0) {
        return {programFolder.left(dist), RepoPathSource::programFolder};
    }
    // An installed program (/usr/bin) has no repository around it: started from its menu entry
    // or at login, the session gives it neither the variable nor a useful working folder.
    if (remembered) {
        return {*remembered, RepoPathSource::remembered};
    }
    return {currentDirectory, RepoPathSource::workingDirectory};
}

QString absoluteFolder(const QString& folder, const QString& workingDirectory) {
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(folder));
}

}  // namespace lumapad
