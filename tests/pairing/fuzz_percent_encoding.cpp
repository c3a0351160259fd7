// Fuzz target: percent-encoding of pairing-link query values, and the link built from them.
//
// Input: a flags byte, then the value. Flag bit 0: the value is the rest as UTF-16 code units
// (unpaired surrogates included); otherwise the rest as UTF-8. The link takes the value's first
// half as the base URL and its second half as the token.
//
// The property: for valid UTF-16 the encoding is ASCII made only of the letters, digits and
// - . _ ~ ! $ ' ( ) * , ; : @ / left as they are and of %XX with upper-case hexadecimal digits,
// where no %XX stands for one of those characters; percent-decoding it gives back the value's
// UTF-8. A value with an unpaired surrogate comes back unchanged. The link is
// "lumapad://configure?apiUrl=" + encoded base URL + "&token=" + encoded trimmed token, or none
// when the trimmed token is empty.

#include <QByteArray>
#include <cstdint>

#include "support/FuzzSupport.h"
#include "pairing/PairingLink.h"

namespace {

using lumapad::fuzz::check;

bool leftAsIs(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"-._~!$'()*,;:@/").contains(QChar(c));
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;  // lower-case digits are not what the encoder writes
}

void checkEncoding(const QString& value) {
    const QString encoded = lumapad::percentEncodeQueryValue(value);
    if (!QStringView(value).isValidUtf16()) {
        check(encoded == value, "a value with an unpaired surrogate comes back unchanged", encoded,
              value);
        return;
    }
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded[i].unicode();
        if (c != u'%') {
            check(leftAsIs(c), "only the query-value characters stand unencoded", encoded);
            continue;
        }
        const int high = i + 2 < encoded.size() ? hexDigit(encoded[i + 1].unicode()) : -1;
        const int low = i + 2 < encoded.size() ? hexDigit(encoded[i + 2].unicode()) : -1;
        check(high >= 0 && low >= 0, "% is followed by two upper-case hexadecimal digits", encoded);
        const int byte = high * 16 + low;
        check(byte >= 0x80 || !leftAsIs(char16_t(byte)), "no query-value character is encoded",
              encoded);
        i += 2;
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded.toLatin1());
    check(decoded == value.toUtf8(), "decoding gives back the value's UTF-8",
          QString::fromUtf8(decoded), value);
}

void checkLink(const QString& value) {
    const QString baseURL = value.left(value.size() / 2);
    const QString token = value.mid(value.size() / 2);
    const std::optional<QString> link = lumapad::pairingLink(baseURL, token);
    if (token.trimmed().isEmpty()) {
        check(!link.has_value(), "no link without a token", link.value_or(QString()));
        return;
    }
    check(link.has_value(), "a token gives a link", token);
    const QString want = QStringLiteral("lumapad://configure?apiUrl=") +
                         lumapad::percentEncodeQueryValue(baseURL) + QStringLiteral("&token=") +
                         lumapad::percentEncodeQueryValue(token.trimmed());
    check(*link == want, "the link is the two encoded fields in order", *link, want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    const QString value =
        (data[0] & 1) != 0 ? lumapad::fuzz::utf16Units(rest) : lumapad::fuzz::utf8Text(rest);
    checkEncoding(value);
    checkLink(value);
    return 0;
}
