/*
 * Answers questions about the process's surroundings from Qt and the C library, asking afresh on
 * each call.
 */
#include "platform/qt/QtSystemInfo.h"

#include <unistd.h>

#include <QDir>

namespace lumapad {

std::optional<QString> QtSystemInfo::environmentValue(const QString& name) const {
    const QByteArray variable = name.toLocal8Bit();
    // A variable set to nothing gives an empty string; only an unset one gives nullopt.
    if (!qEnvironmentVariableIsSet(variable.constData())) {
        return std::nullopt;
    }
    return qEnvironmentVariable(variable.constData());
}

QString QtSystemInfo::currentDirectory() const {
    return QDir::currentPath();
}

QString QtSystemInfo::homeDirectory() const {
    return QDir::homePath();
}

unsigned QtSystemInfo::userId() const {
    return getuid();
}

}  // namespace lumapad
