#pragma once

#include <QString>
#include <optional>

namespace lumapad {

// Percent-encodes a query value: left as they are are exactly the ASCII letters and digits and
// - . _ ~ ! $ ' ( ) * , ; : @ / ; every other character becomes its UTF-8 bytes as %XX with
// upper-case hexadecimal digits. A value with an unpaired surrogate has no UTF-8 form and is
// returned unchanged.
QString percentEncodeQueryValue(const QString& value);

// "lumapad://configure?apiUrl=<encoded base URL>&token=<encoded trimmed token>", or none when the
// trimmed token is empty. The base URL is used as given.
std::optional<QString> pairingLink(const QString& baseURL, const QString& token);

}  // namespace lumapad
