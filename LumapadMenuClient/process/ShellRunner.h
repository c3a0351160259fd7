#pragma once

#include <QString>
#include <cstddef>

#include "ports/CommandRunner.h"
#include "process/RunningCalls.h"

namespace lumapad {

// Runs command lines with /bin/bash -lc as child processes. The child gets two pipes for its
// standard output and standard error, /dev/null as standard input, an empty signal mask, default
// signal dispositions, no other descriptor of the program, and a process group of its own.
//
// Result: ok only for an exit status of 0 within the time-out; output is standard output's bytes
// followed by standard error's, decoded as strict UTF-8 (invalid UTF-8 gives the empty text),
// trimmed, or "沒有輸出。" when empty. Of a longer output the first kOutputLimitBytes are kept
// (up to the last whole character) followed by "\n" and outputCutMarker(); the child's streams
// are still read to their end, so it never stalls on a full pipe. On time-out the group gets
// SIGTERM, 0.2 s later SIGINT when still running, and the output gets "\n命令逾時，已停止等待。"
// (or is that text alone). A launch failure gives (false, the error's description).
// endRunningCommands() ends the commands running then the same way as a time-out.
class ShellRunner final : public CommandRunner {
  public:
    // A status report is a few kilobytes; a command that prints a 400 MB line must cost neither
    // the memory for it nor a menu or window that tries to show it.
    static constexpr size_t kOutputLimitBytes = 1 << 20;

    CommandResult run(const QString& command, double timeout,
                      const ExtraEnvironment& extraEnvironment = {}) override;
    void endRunningCommands() override;

  private:
    RunningCalls running_;
};

}  // namespace lumapad
