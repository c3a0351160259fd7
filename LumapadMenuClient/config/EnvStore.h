#pragma once

// The backend's .env file on disk: reading a key, and saving values into it without losing a
// line (the line rules are in config/EnvText.h).

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "config/EnvKeys.h"

namespace lumapad {

// A .env holds a handful of settings; what is larger is not one, and reading it whole (and, in
// the settings dialog, showing it) would hold the program up for seconds.
constexpr qint64 kEnvFileLimitBytes = 16 * 1024 * 1024;

// The text of the file at `envPath`, read once; none when it cannot be read as UTF-8 text: it is
// missing, unreadable, not a regular file (a FIFO or a device is never opened for a blocking
// read), larger than kEnvFileLimitBytes, or not valid UTF-8.
std::optional<QString> readEnvText(const QString& envPath);

// The value of `key` (else of its legacy name) in a text read by readEnvText, for readers of
// several keys at one read; none when there is no text or no line defines either name.
std::optional<QString> envValueIn(const std::optional<QString>& envText, const EnvKey& key);

// Reads `key` from the file at `envPath` (readEnvText); none when the file cannot be read or no
// line defines the key.
std::optional<QString> readEnvValue(const QString& envPath, const QString& key);

// The values to save, chosen from the text of the .env file as the save read it (none when there
// is no .env), so that a caller can keep what another program wrote since it last looked.
using EnvValuesFor = std::function<std::map<QString, QString>(const std::optional<QString>&)>;

// Saves `values` into the file at `envPath`, starting from its lines, or from the template's
// lines when the file does not exist (no lines when the template is missing or unreadable).
//
// Refuses, writing nothing: a .env that exists but cannot be read, is not a regular file, is
// larger than kEnvFileLimitBytes or is not valid UTF-8, and a value that contains a line-break
// character. A template of that kind is the same as none. The replacement is atomic (a reader sees
// the old or the new file, never a part), keeps the permission bits of an existing file, creates a
// new file with mode 0600 (it holds tokens), and replaces the target of a .env that is a symbolic
// link; a link whose target does not exist is refused rather than followed into a new file.
// Returns (true, "") or (false, a message for the user naming the file and the reason). The
// message never contains a value.
std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const std::map<QString, QString>& values);

// The same, with the values chosen by `valuesFor` from the file as this save reads it: the file
// is read once, and the values are applied to exactly what was read.
std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const EnvValuesFor& valuesFor);

}  // namespace lumapad
