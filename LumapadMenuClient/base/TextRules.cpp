#include "base/TextRules.h"

#include <QTextBoundaryFinder>
#include <algorithm>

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
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (seen <= limit && finder.toNextBoundary() != -1) {
        ++seen;
    }
    if (seen <= limit) {
        return text;
    }
    return leftGraphemes(text, keep) + QStringLiteral("...");
}

namespace {

// Characters that would break the one line or reorder it: line breaks (which include VT and
// FF), the C0 and C1 controls and DEL. Tab is a control too.
bool breaksMenuLine(char16_t u) {
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// A title with U+202E shows the rest of its line, and of the text after it in the same item,
// right to left; the isolates do the same within their span.
bool isBidiControl(char16_t u) {
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

QString menuLineText(const QString& text, qsizetype limit, qsizetype keep) {
    const bool clean = std::none_of(text.begin(), text.end(), [](QChar c) {
        return breaksMenuLine(c.unicode()) || isBidiControl(c.unicode());
    });
    if (clean) {
        return shortenGraphemes(text, limit, keep);
    }
    QString line;
    line.reserve(text.size());
    bool blankPending = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isBidiControl(u)) {
            continue;
        }
        if (breaksMenuLine(u)) {
            blankPending = true;
            continue;
        }
        if (blankPending) {
            line += u' ';
            blankPending = false;
        }
        line += c;
    }
    if (blankPending) {
        line += u' ';
    }
    return shortenGraphemes(line, limit, keep);
}

}  // namespace lumapad
