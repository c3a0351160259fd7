#pragma once

// Helpers shared by the libFuzzer targets: turning fuzz bytes into texts, and failing a run with
// a readable account of the property that broke (libFuzzer then keeps the input as a reproducer).

#include <QByteArrayView>
#include <QString>

namespace lumapad::fuzz {

// The bytes as UTF-8: invalid sequences become U+FFFD, and a leading byte order mark stays a
// character of the text (QString::fromUtf8 would drop it).
QString utf8Text(QByteArrayView bytes);

// The bytes as UTF-16 code units in host order, unpaired surrogates included; an odd last byte
// is dropped.
QString utf16Units(QByteArrayView bytes);

// The number of user-perceived characters, counted with Qt's grapheme boundaries.
qsizetype graphemes(const QString& text);

// The text with everything outside printable ASCII written as \uXXXX, cut to a readable length.
QByteArray visible(const QString& text);

// Prints the broken property and the texts involved, then aborts.
[[noreturn]] void fail(const char* property, const QString& got = {}, const QString& want = {});

inline void check(bool holds, const char* property, const QString& got = {},
                  const QString& want = {}) {
    if (!holds) {
        fail(property, got, want);
    }
}

}  // namespace lumapad::fuzz
