#pragma once

#include <QString>
#include <optional>

namespace lumapad {

// Percent-encodes a query value: left as they are are exactly the ASCII letters and digits and
// - . _ ~ ! $ ' ( ) * , ; : @ / ; every other character becomes its UTF-8 bytes as %XX with
// upper-case hexadecimal digits.
QString percentEncodeQueryValue(const QString& value);

// "lumapad://configure?apiUrl=<encoded base URL>&token=<encoded trimmed token>", or none when the
// trimmed token is empty. The base URL is used as given.
std::optional<QString> pairingLink(const QString& baseURL, const QString& token);

}  // namespace lumapad
