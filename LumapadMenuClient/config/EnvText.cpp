#include "config/EnvText.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/TextRules.h"

namespace lumapad {

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// The length of the line-break character that starts at `p` in valid UTF-8, or 0: LF, VT, FF and
// CR (0A to 0D), NEL (C2 85), LINE SEPARATOR (E2 80 A8) and PARAGRAPH SEPARATOR (E2 80 A9), the
// characters of isLineBreak. Saving works on the bytes, so that a large file is not decoded
// into a string, rebuilt and encoded again.
int lineBreakLength(const unsigned char* p, const unsigned char* end) {
    if (*p >= 0x0A && *p <= 0x0D) {
        return 1;
    }
    if (*p == 0xC2 && end - p >= 2 && p[1] == 0x85) {
        return 2;
    }
    if (*p == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        return 3;
    }
    return 0;
}

constexpr uint64_t kOnes = 0x0101010101010101;

bool hasZeroByte(uint64_t word) {
    return ((word - kOnes) & ~word & (kOnes * 0x80)) != 0;
}

// Whether any of the eight bytes in `word` may start a line break other than LF: VT, FF, CR
// (0B to 0D), or the lead byte of NEL (C2) or of the two separators (E2).
bool mayHoldOtherLineBreak(uint64_t word) {
    return hasZeroByte(word ^ (kOnes * 0x0B)) ||
           hasZeroByte((word & (kOnes * 0xFE)) ^ (kOnes * 0x0C)) ||  // 0C and 0D
           hasZeroByte((word & (kOnes * 0xDF)) ^ (kOnes * 0xC2));    // C2 and E2
}

// True when LF is the only line break the text may hold, which is the case for most files:
// their lines are then found with memchr alone.
bool breaksOnlyAtLineFeeds(QByteArrayView text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (mayHoldOtherLineBreak(word)) {
            return false;
        }
    }
    for (; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((byte >= 0x0B && byte <= 0x0D) || byte == 0xC2 || byte == 0xE2) {
            return false;
        }
    }
    return true;
}

// The position of the first line break at or after `from` and its length in bytes, or -1.
qsizetype nextLineBreak(QByteArrayView text, qsizetype from, bool lineFeedsOnly, int* length) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    if (lineFeedsOnly) {
        const void* found = std::memchr(begin + from, '\n', size_t(end - begin - from));
        *length = 1;
        return found == nullptr ? -1 : static_cast<const unsigned char*>(found) - begin;
    }
    for (const unsigned char* p = begin + from; p != end; ++p) {
        if ((*length = lineBreakLength(p, end)) != 0) {
            return p - begin;
        }
    }
    return -1;
}

using KeyValues = std::vector<std::pair<QByteArray, QByteArray>>;

// The save rules on UTF-8 bytes; `text` none: no lines. See applyEnvValues.
QByteArray applyToUtf8(std::optional<QByteArrayView> text, const KeyValues& pairs) {
    std::vector<bool> written(pairs.size(), false);
    QByteArray result;
    result.reserve((text ? text->size() : 0) + 64 * qsizetype(pairs.size()));
    const auto appendLine = [&](QByteArrayView line) {
        // The text before the first "=" is the key exactly when the line starts with the key and
        // "=" (a key never holds "="; one that does can define no line).
        for (size_t k = 0; k < pairs.size(); ++k) {
            const QByteArray& key = pairs[k].first;
            if (line.size() > key.size() && line[key.size()] == '=' && line.startsWith(key) &&
                !key.contains('=')) {
                result += key;
                result += '=';
                result += pairs[k].second;
                written[k] = true;
                return;
            }
        }
        result += line;
    };

    // An empty text has no lines, so nothing is put before an appended key. A CR LF pair is one
    // line end and is written back as it was; every other line-break character becomes LF.
    const bool hasLines = text && !text->isEmpty();
    QByteArrayView lastLine;
    if (hasLines) {
        const bool lineFeedsOnly = breaksOnlyAtLineFeeds(*text);
        qsizetype start = 0;
        int length = 0;
        for (qsizetype i = nextLineBreak(*text, 0, lineFeedsOnly, &length); i >= 0;
             i = nextLineBreak(*text, start, lineFeedsOnly, &length)) {
            appendLine(text->sliced(start, i - start));
            if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') {
                result += "\r\n";
                length = 2;
            } else {
                result += '\n';
            }
            start = i + length;
        }
        lastLine = text->sliced(start);
        appendLine(lastLine);
    }

    // Keys no line defines, in the map's order, each after one empty line unless the text has
    // no lines or already ends with an empty line.
    bool anyLine = hasLines;
    bool lastLineEmpty = lastLine.isEmpty();
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (written[k]) {
            continue;
        }
        if (anyLine) {
            result += lastLineEmpty ? "\n" : "\n\n";
        }
        result += pairs[k].first;
        result += '=';
        result += pairs[k].second;
        anyLine = true;
        lastLineEmpty = false;
    }
    // A file of lines ends with a line break: the backend's scripts and users add a setting with
    // `echo KEY=1 >> .env`, which would otherwise run on into the last value. Every line break
    // of the result is LF or CR LF by now.
    if (!result.isEmpty() && !result.endsWith('\n')) {
        result += '\n';
    }
    return result;
}

// std::map orders QString keys by UTF-16 code units, which is code-point order for the ASCII
// keys of a .env.
KeyValues utf8Pairs(const std::map<QString, QString>& values) {
    KeyValues pairs;
    pairs.reserve(values.size());
    for (const auto& [key, value] : values) {
        pairs.emplace_back(key.toUtf8(), value.toUtf8());
    }
    return pairs;
}

}  // namespace

// An editor that writes a byte order mark must not make the first line stop defining its key, so
// the mark is set aside (and written back on save); a second mark after it is text.
std::optional<EnvFileText> envFileText(QByteArrayView bytes) {
    EnvFileText text;
    if (bytes.startsWith(kUtf8Bom)) {
        text.hadByteOrderMark = true;
        bytes = bytes.sliced(kUtf8Bom.size());
    }
    // Rejects what QStringDecoder flags: stray and overlong sequences, encoded surrogates, code
    // points beyond U+10FFFF, a sequence cut off at the end.
    if (!bytes.isValidUtf8()) {
        return std::nullopt;
    }
    text.body = bytes;
    return text;
}

// QString::fromUtf8 drops a byte order mark at the start of its input. Here one is text: a
// file's own mark has been set aside already, so a second one (or a U+FEFF that a caller's text
// begins with) belongs to the first line, for reading as for saving.
QString decodeEnvText(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool containsLineBreak(const QString& text) {
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> envValueFromText(const QString& text, const QString& key) {
    const QString prefix = key + u'=';
    // Split at LF only; the CR of a CR LF end is removed with the value's trailing white space.
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        if (line.startsWith(prefix)) {
            return trimmedText(line.sliced(prefix.size()).toString());
        }
    }
    return std::nullopt;
}

QString applyEnvValues(const std::optional<QString>& startingText,
                       const std::map<QString, QString>& values) {
    std::optional<QByteArray> bytes;
    if (startingText) {
        bytes = startingText->toUtf8();
    }
    return decodeEnvText(applyToUtf8(bytes ? std::optional<QByteArrayView>(*bytes) : std::nullopt,
                                     utf8Pairs(values)));
}

QByteArray applyEnvValuesToFile(const std::optional<EnvFileText>& text,
                                const std::map<QString, QString>& values) {
    QByteArray bytes = applyToUtf8(text ? std::optional<QByteArrayView>(text->body) : std::nullopt,
                                   utf8Pairs(values));
    if (text && text->hadByteOrderMark) {
        bytes.prepend(kUtf8Bom);
    }
    return bytes;
}

}  // namespace lumapad
