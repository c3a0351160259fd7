#pragma once

#include <QByteArray>
#include <QString>

namespace lumapad::testing {

// A path inside the source tree (fixtures, scripts).
QString sourcePath(const QString& relative);
// A path inside the build tree (built programs).
QString buildPath(const QString& relative);

QByteArray readFileBytes(const QString& path);
// Writes `bytes` to `path`, creating folders on the way; fails the calling test on error.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

}  // namespace lumapad::testing
