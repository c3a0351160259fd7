#pragma once

#include <QString>
#include <QStringList>

namespace lumapad::testing {

struct ToolResult {
    int exitCode = -1;  // -1: it did not start or did not end normally
    QString output;     // standard output and error together
};

// Runs a tool (cmake, dpkg, desktop-file-validate) to its end.
ToolResult runTool(const QString& program, const QStringList& arguments);

// `cmake --install` of this build into `prefix`; `component` empty for a plain install.
ToolResult installBuild(const QString& prefix, const QString& component = {});

// This build's Debian package, made by CPack in `folder` (work and output folders of its own,
// so a package made by hand in the build folder at the same time is neither disturbed nor
// picked up). The .deb's path, or empty with CPack's output in `log`.
QString makeDebPackage(const QString& folder, QString& log);

// Every regular file under `root`, as paths relative to it, sorted.
QStringList filesUnder(const QString& root);

// A private user for one start of the program: its own HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR (so the single-instance lock and the preferences are its own), the offscreen
// display, no session or system bus.
struct ProgramSandbox {
    QString root;      // an existing, empty folder that holds the user's folders
    QString repoPath;  // LUMAPAD_REPO_PATH; empty leaves the variable unset
    QString workingDirectory;
    bool autoConnect = true;

    // Writes the preference file; false on error.
    bool prepare() const;
    QStringList environment() const;
};

struct ProgramRun {
    QStringList opened;   // the watched files the program opened, in order
    int exitStatus = -1;  // exit code after SIGTERM; -1 when it did not exit normally
    QString log;          // what it printed, for failure messages
};

// Starts `program` in `sandbox`, waits until it has opened every file of `watched` (inotify on
// their folders; the folders must exist) or has ended, then ends it with SIGTERM as a logout
// would and waits for its exit. A minute is the hang guard for each wait.
ProgramRun runUntilOpened(const QString& program, const ProgramSandbox& sandbox,
                          const QStringList& watched);

}  // namespace lumapad::testing
