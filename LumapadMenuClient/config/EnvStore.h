#pragma once

// The backend's .env file on disk: reading a key, and saving values into it without losing a
// line (the line rules are in config/EnvText.h).

#include <QString>
#include <map>
#include <optional>
#include <utility>

namespace lumapad {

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
