#pragma once

#include <QString>
#include <QStringList>

namespace lumapad {

// True for the line-break characters LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH
// SEPARATOR: each ends a line on its own.
bool isLineBreak(QChar c);

// Splits at every line-break character; a text ending in a line break gives an empty last line,
// and an empty text gives one empty line.
QStringList splitAtLineBreaks(const QString& text);

// The text before the first line-break character (the whole text when there is none).
QString firstLine(const QString& text);

// Removes white space and line breaks at both ends.
QString trimmedText(const QString& text);

// The number of user-perceived characters (grapheme clusters): an ideograph, an emoji or a
// letter with combining marks counts as one.
qsizetype graphemeCount(const QString& text);

// The first `count` user-perceived characters.
QString leftGraphemes(const QString& text, qsizetype count);

// `text` when it has at most `limit` user-perceived characters, otherwise its first `keep`
// characters followed by "..." (three full stops).
QString shortenGraphemes(const QString& text, qsizetype limit, qsizetype keep);

}  // namespace lumapad
