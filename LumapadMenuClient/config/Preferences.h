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

// Where the backend repository's folder was found.
enum class RepoPathSource { environment, programFolder, remembered, workingDirectory, chosen };

struct RepoPathChoice {
    QString path;
    RepoPathSource source = RepoPathSource::workingDirectory;
    bool operator==(const RepoPathChoice&) const = default;
};

// The folder of the backend repository: LUMAPAD_REPO_PATH unless blank (returned untrimmed),
// else the program folder before its last "/dist/", else `remembered` (the last folder that held a
// backend, given only while it still does), else the working directory.
RepoPathChoice repoPathFrom(const std::optional<QString>& environmentValue,
                            const QString& programFolder, const std::optional<QString>& remembered,
                            const QString& currentDirectory);

// `folder` as a clean absolute path, a relative one taken from `workingDirectory`: as a process
// started elsewhere (at login, from the menu) must be given it.
QString absoluteFolder(const QString& folder, const QString& workingDirectory);

}  // namespace lumapad
