#pragma once

#include <sys/types.h>

#include <QByteArray>

#include "process/ProcessFd.h"
#include "ports/CommandRunner.h"

namespace lumapad {

// A running /bin/bash child: its pid (also its process group id), a pidfd that becomes readable
// when it ends, and the non-blocking read ends of its standard output and standard error.
struct ShellChild {
    pid_t pid = -1;
    UniqueFd pidfd;
    UniqueFd out;
    UniqueFd err;
};

// Starts /bin/bash -lc `command` in a process group of its own, with the program's environment
// plus `extraEnvironment`, standard input from /dev/null, an empty signal mask, default signal
// dispositions and no other descriptor of the program. Returns 0, or the errno value that kept
// the child from starting (nothing is left behind then).
int spawnShell(const QByteArray& command, const ExtraEnvironment& extraEnvironment,
               ShellChild& child);

}  // namespace lumapad
