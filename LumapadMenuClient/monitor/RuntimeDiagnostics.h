#pragma once

#include <QString>
#include <optional>

namespace lumapad {

// The decorated detail of the first line reporting `label` ("[OK] <label>: " gives "OK " and the
// compact detail, "[FAIL] <label>: " gives "需檢查 " and the compact detail), or none.
std::optional<QString> diagnosticDetail(const QString& output, const QString& label);

// Trimmed, cut before the first full-width "（" and trimmed again; 45 user-perceived characters
// or more become the first 41 and "...".
QString compactDiagnosticDetail(const QString& detail);

}  // namespace lumapad
