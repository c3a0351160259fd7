/*
 * Plain text substitutions made on a copy, so the caller's string stays unchanged.
 */
#include "base/ShellText.h"

namespace lumapad {

QString shellEscape(const QString& value) {
    QString escaped = value;
    // Closes the quote, adds the apostrophe inside double quotes and reopens: it's gives
    // 'it'"'"'s'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString prettifyOutput(const QString& output) {
    QString text = output;
    text.replace(QStringLiteral("[OK]"), QStringLiteral("🟢"));
    text.replace(QStringLiteral("[FAIL]"), QStringLiteral("🔴"));
    return text;
}

}  // namespace lumapad
