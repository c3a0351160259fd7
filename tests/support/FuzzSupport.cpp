/*
 * Turns raw fuzz bytes into texts, counts their graphemes, and ends the process with a report when
 * a property fails. fail() sends both texts through visible(), so the report stays plain ASCII
 * whatever the input held.
 */
#include "support/FuzzSupport.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumapad::fuzz {

QString utf8Text(QByteArrayView bytes) {
    // Stateless: a sequence cut off at the end is invalid too, not held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString utf16Units(QByteArrayView bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    // Copying bytes avoids any alignment demand on the input; 5 bytes give 2 units and the fifth
    // is left out.
    std::memcpy(text.data(), bytes.data(), size_t(text.size()) * sizeof(char16_t));
    return text;
}

qsizetype graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0, so the first boundary found is the end of the first
    // grapheme: "ab" yields 1, 2, then -1, a count of 2.
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

QByteArray visible(const QString& text) {
    constexpr qsizetype kShown = 600;
    QByteArray shown;
    for (qsizetype i = 0; i < text.size() && i < kShown; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit >= 0x20 && unit < 0x7F && unit != u'\\') {
            shown += char(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(unit));
            shown += escaped;
        }
    }
    if (text.size() > kShown) {
        shown += "... (" + QByteArray::number(text.size()) + " code units)";
    }
    return shown;
}

void fail(const char* property, const QString& got, const QString& want) {
    std::fprintf(stderr, "\n*** property broken: %s\n", property);
    // A null text means "not given" and is left out; an empty but non-null one is still printed as
    // "".
    if (!got.isNull()) {
        std::fprintf(stderr, "    got:  \"%s\"\n", visible(got).constData());
    }
    if (!want.isNull()) {
        std::fprintf(stderr, "    want: \"%s\"\n", visible(want).constData());
    }
    std::fflush(stderr);
    std::abort();
}

}  // namespace lumapad::fuzz
