#include "fakes/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumapad::testing {

QString sourcePath(const QString& relative) {
    return QStringLiteral(LUMAPAD_SOURCE_DIR "/") + relative;
}

QString buildPath(const QString& relative) {
    return QStringLiteral(LUMAPAD_BINARY_DIR "/") + relative;
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(bytes) == bytes.size();
}

}  // namespace lumapad::testing
