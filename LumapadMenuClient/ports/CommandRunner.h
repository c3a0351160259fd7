#pragma once

// Shell commands.

#include <QCoreApplication>
#include <QString>
#include <utility>
#include <vector>

namespace lumapad {

struct CommandResult {
    bool ok = false;
    QString output;  // never empty
    bool operator==(const CommandResult&) const = default;
};

// Ends an output that was longer than what is kept of it (a runner keeps about a megabyte; a
// result window shows less): what is shown is its beginning, then a line with this text.
inline QString outputCutMarker() {
    return QCoreApplication::translate("CommandRunner", "…（輸出過長，以下省略）");
}

// Variables added to one child's environment, for values that must not stand on a command line.
using ExtraEnvironment = std::vector<std::pair<QString, QString>>;

class CommandRunner {
  public:
    virtual ~CommandRunner() = default;
    // Runs `command` with /bin/bash -lc and blocks the calling thread until it ends or `timeout`
    // seconds have passed. The output keeps at most about 1 MB (1,048,576 bytes) of what the
    // command printed: its beginning, then outputCutMarker() on a line of its own. Thread-safe.
    virtual CommandResult run(const QString& command, double timeout,
                              const ExtraEnvironment& extraEnvironment = {}) = 0;
    // Ends every command running now, on any thread, as its time-out would (its process group
    // is signalled and its run returns a failed result soon after); a run started after this
    // call is not affected. Thread-safe. For the program's end, which waits for no command.
    virtual void endRunningCommands() = 0;
};

}  // namespace lumapad
