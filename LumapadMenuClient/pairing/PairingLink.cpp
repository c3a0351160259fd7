#include "pairing/PairingLink.h"

#include <QUrl>

#include "base/TextRules.h"

namespace lumapad {

QString percentEncodeQueryValue(const QString& value) {
    // A QString may hold an unpaired surrogate, which has no UTF-8 form. Like the platform
    // encoder that reports "cannot encode", the value is then returned as it is instead of
    // silently turning the surrogate into a replacement character.
    if (!QStringView(value).isValidUtf16()) {
        return value;
    }
    // QUrl keeps the unreserved characters (letters, digits, - . _ ~) and the ones named here:
    // the query characters of RFC 3986 without "&", "+", "=" and "?", which would end or split a
    // query field. Everything else becomes its UTF-8 bytes as upper-case %XX.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!$'()*,;:@/")));
}

std::optional<QString> pairingLink(const QString& baseURL, const QString& token) {
    const QString trimmedToken = trimmedText(token);
    if (trimmedToken.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("lumapad://configure?apiUrl=") + percentEncodeQueryValue(baseURL) +
           QStringLiteral("&token=") + percentEncodeQueryValue(trimmedToken);
}

}  // namespace lumapad
