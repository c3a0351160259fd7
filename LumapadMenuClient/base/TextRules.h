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
// characters followed by "..." (three full stops). Only the first `limit` + 1 characters are
// looked at, so a huge text costs no more than a short one.
QString shortenGraphemes(const QString& text, qsizetype limit, qsizetype keep);

// `text` as one line of a menu item or a tooltip, where it must not draw a line of its own or
// reorder what stands around it: every run of line breaks and other control characters becomes
// one blank, the bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069) are dropped, and then the text is shortened like shortenGraphemes. A text without
// such characters and within the limit comes back unchanged.
QString menuLineText(const QString& text, qsizetype limit, qsizetype keep);

}  // namespace lumapad
