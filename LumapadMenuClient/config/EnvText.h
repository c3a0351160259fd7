#pragma once

// The line rules of the backend's .env file, as this program reads and writes it.
//
// A line defines key K when the text before its first "=" is exactly K. Nothing else is
// interpreted (no comments, quotes, escapes, export prefix or expansion). Reading takes the first
// defining line and trims the value; saving rewrites every defining line and appends the keys no
// line defines, in code-point order, each after one empty line unless the text is empty or
// already ends with an empty line. Lines are joined with LF, and a text that does not end with a
// line break gets one (LF), so that a line appended by a shell starts a line of its own.
//
// Line ends: when reading, the text is split at LF; when saving, at every line-break character
// (LF, VT, FF, CR, NEL, U+2028, U+2029). A CR LF pair counts as one line end in both, so a file
// written on another system keeps its line ends and gains no blank lines. Lines that are not
// rewritten keep their own line end bytes.
//
// An empty text has no lines (an appended key then starts the file). A UTF-8 byte order mark at
// the start of the file is not part of the first line and is written back on save.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <map>
#include <optional>

namespace lumapad {

// The value of `key` in the text of a .env file, or none when no line defines it.
std::optional<QString> envValueFromText(const QString& text, const QString& key);

// The new text of a .env file after saving `values` into `startingText` (none: no lines).
// The keys are expected to be ASCII without "=" or line breaks, the values without line breaks
// (saveEnvFile refuses the others).
QString applyEnvValues(const std::optional<QString>& startingText,
                       const std::map<QString, QString>& values);

// The bytes of a file as .env text: strict UTF-8, with a leading byte order mark set aside.
struct EnvFileText {
    QByteArrayView body;
    bool hadByteOrderMark = false;
};
std::optional<EnvFileText> envFileText(QByteArrayView bytes);

// The text of the file body, decoded (a second byte order mark is kept as text).
QString decodeEnvText(QByteArrayView body);

// applyEnvValues on UTF-8 bytes, so that a large file is not decoded and encoded again; the byte
// order mark of `text`, if it had one, is written back.
QByteArray applyEnvValuesToFile(const std::optional<EnvFileText>& text,
                                const std::map<QString, QString>& values);

// True when `text` holds a line-break character (see isLineBreak).
bool containsLineBreak(const QString& text);

}  // namespace lumapad
