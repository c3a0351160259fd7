#pragma once

#include <QString>

#include "ports/PreferenceStore.h"

namespace lumapad {

// The truth reading of a stored text, as the preference stores of the desktop read one: after
// leading white space, an optional sign and leading zeros, "Y", "y", "T", "t" or a digit 1 to 9
// means true; anything else, also the empty text, means false.
bool truthValueOfText(const QString& text);

// The Boolean reading of a stored value: a Boolean as it is, a number when non-zero, a text by
// its truth reading.
bool boolReading(const PreferenceValue& value);

// The folder of the backend repository: LUMAPAD_REPO_PATH unless blank (returned untrimmed),
// else the bundle path before its last "/dist/", else the working directory.
QString repoPathFrom(const std::optional<QString>& environmentValue, const QString& bundlePath,
                     const QString& currentDirectory);

}  // namespace lumapad
