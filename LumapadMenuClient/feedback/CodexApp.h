#pragma once

// Where the Codex App is installed on this desktop: the one rule that both the menu's
// "Codex App：" row and 打開 Codex App use, so the two never disagree.

#include <QString>
#include <QStringList>
#include <optional>

namespace lumapad {

class SystemInfo;

// The folders looked in, in order of precedence.
struct CodexAppPlaces {
    QStringList applicationFolders;  // desktop entries: $XDG_DATA_HOME, then $XDG_DATA_DIRS
    QStringList programFolders;      // $PATH
};

// The places of the base-directory rules: "$XDG_DATA_HOME/applications" (else
// ~/.local/share/applications), then "<dir>/applications" for each folder of $XDG_DATA_DIRS (else
// /usr/local/share and /usr/share); the folders of $PATH. Relative folders do not count.
CodexAppPlaces codexAppPlaces(const SystemInfo& system);

struct CodexApp {
    enum class Kind { desktopEntry, program };
    Kind kind = Kind::program;
    QString path;  // the desktop entry's file, or the program
    // What starts it: the entry's Exec line as arguments, or the program alone.
    QStringList command;
    QString workingDirectory;  // the entry's Path, if any
    bool operator==(const CodexApp&) const = default;
};

// The Codex App as the desktop knows it: a desktop entry of type Application whose file name has
// "codex" in it and whose Name is "Codex" or "Codex App" (the first of an id wins, so a user's
// own entry, also a Hidden one, shadows the system's; one whose TryExec is not found does not
// count), else a program "codex-app" or "codex-desktop" on PATH. Never the command-line "codex",
// which is the Codex CLI. Reads the file system: not for the main thread at every refresh.
std::optional<CodexApp> findCodexApp(const CodexAppPlaces& places);

// The arguments of a desktop entry's Exec value, by the Desktop Entry rules: the string escapes,
// then the quoting, then the field codes (%f %F %u %U removed, as no file is opened; %i the
// icon, %c the name, %k the entry's path, %% a per cent sign). None for a value that breaks
// the rules (an unknown field code, an open quote) or names no program.
std::optional<QStringList> desktopExecArguments(const QString& exec, const QString& name,
                                                const QString& icon, const QString& entryPath);

}  // namespace lumapad
