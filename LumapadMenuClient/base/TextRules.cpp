#include "base/TextRules.h"

#include <QTextBoundaryFinder>

namespace lumapad {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitAtLineBreaks(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QString firstLine(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            return text.left(i);
        }
    }
    return text;
}

QString trimmedText(const QString& text) {
    // QChar::isSpace covers the Unicode separators, tab, the line breaks above and NEL, which is
    // the set of "white space and line breaks" the texts are trimmed of.
    return text.trimmed();
}

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QString leftGraphemes(const QString& text, qsizetype count) {
    if (count <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count && (position = finder.toNextBoundary()) != -1) {
        ++seen;
    }
    return position == -1 ? text : text.left(position);
}

QString shortenGraphemes(const QString& text, qsizetype limit, qsizetype keep) {
    if (graphemeCount(text) <= limit) {
        return text;
    }
    return leftGraphemes(text, keep) + QStringLiteral("...");
}

}  // namespace lumapad
