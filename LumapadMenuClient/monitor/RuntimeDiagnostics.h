#pragma once

#include <QString>
#include <optional>

#include "feedback/CodexApp.h"

namespace lumapad {

// The decorated detail of the first line reporting `label` ("[OK] <label>: " gives "OK " and the
// compact detail, "[FAIL] <label>: " gives "需檢查 " and the compact detail), or none.
std::optional<QString> diagnosticDetail(const QString& output, const QString& label);

// Trimmed, cut before the first full-width "（" and trimmed again; 45 user-perceived characters
// or more become the first 41 and "...".
QString compactDiagnosticDetail(const QString& detail);

// The Codex App row's detail from what this desktop has: "OK 已安裝：<file name>" or "需檢查
// 未安裝".
QString codexAppDetail(const std::optional<CodexApp>& app);

// A runtime row whose reading is from before the backend was stopped: the row, shortened to leave
// room within the menu's 80 characters, then "（停止前）".
QString oldRuntimeReading(const QString& line);

}  // namespace lumapad
