#pragma once

// The two text rules of shell commands and their output.

#include <QString>

namespace lumapad {

// One shell word that stands for exactly `value`: the value in apostrophes, every apostrophe in
// it written as '"'"'.
QString shellEscape(const QString& value);

// "[OK]" becomes "🟢" and "[FAIL]" becomes "🔴", literally and case-sensitively, for display.
QString prettifyOutput(const QString& output);

}  // namespace lumapad
