#pragma once

#include <QString>
#include <map>
#include <optional>
#include <utility>

namespace lumapad {

// The placeholder for a missing public API URL, on a reserved example domain. One constant for
// every reader (pairing link, pairing window, settings window).
extern const QString kPlaceholderPublicApiUrl;

// The line rules of the backend's .env file, as this program reads and writes it.
//
// A line defines key K when the text before its first "=" is exactly K. Nothing else is
// interpreted (no comments, quotes, escapes, export prefix or expansion). Reading takes the first
// defining line and trims the value; saving rewrites every defining line and appends the keys no
// line defines, in code-point order, each after one empty line unless the text is empty or
// already ends with an empty line. Lines are joined with LF and no line break is added at the end.
//
// Line ends: when reading, the text is split at LF; when saving, at every line-break character
// (LF, VT, FF, CR, NEL, U+2028, U+2029). A CR LF pair counts as one line end in both, so a file
// written on another system keeps its line ends and gains no blank lines. Lines that are not
// rewritten keep their own line end bytes.
//
// An empty text has no lines (an appended key then starts the file). A UTF-8 byte order mark at
// the start of the file is not part of the first line and is written back on save.

// The value of `key` in the text of a .env file, or none when no line defines it.
std::optional<QString> envValueFromText(const QString& text, const QString& key);

// The new text of a .env file after saving `values` into `startingText` (none: no lines).
// The keys are expected to be ASCII without "=" or line breaks, the values without line breaks
// (saveEnvFile refuses the others).
QString applyEnvValues(const std::optional<QString>& startingText,
                       const std::map<QString, QString>& values);

// Reads `key` from the file at `envPath`; none when the file cannot be read as UTF-8 text or no
// line defines the key.
std::optional<QString> readEnvValue(const QString& envPath, const QString& key);

// Saves `values` into the file at `envPath`, starting from its lines, or from the template's
// lines when the file does not exist (no lines when the template is missing or unreadable).
//
// Refuses, writing nothing: a .env that exists but cannot be read or is not valid UTF-8, and a
// value that contains a line-break character. The replacement is atomic (a reader sees the old or
// the new file, never a part), keeps the permission bits of an existing file, creates a new file
// with mode 0600 (it holds tokens), and replaces the target of a .env that is a symbolic link.
// Returns (true, "") or (false, a message for the user naming the file and the reason). The
// message never contains a value.
std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const std::map<QString, QString>& values);

}  // namespace lumapad
