#pragma once

// Shell commands.

#include <QString>
#include <utility>
#include <vector>

namespace lumapad {

struct CommandResult {
    bool ok = false;
    QString output;  // never empty
    bool operator==(const CommandResult&) const = default;
};

// Variables added to one child's environment, for values that must not stand on a command line.
using ExtraEnvironment = std::vector<std::pair<QString, QString>>;

class CommandRunner {
  public:
    virtual ~CommandRunner() = default;
    // Runs `command` with /bin/bash -lc and blocks the calling thread until it ends or `timeout`
    // seconds have passed. Thread-safe.
    virtual CommandResult run(const QString& command, double timeout,
                              const ExtraEnvironment& extraEnvironment = {}) = 0;
};

}  // namespace lumapad
