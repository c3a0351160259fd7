#pragma once

#include <sys/types.h>

#include <vector>

#include "process/ProcessFd.h"

namespace lumapad {

// What a command leaves behind when its call returns before everything ended: a bash that
// ignored the stop (its pidfd, still to be reaped) and pipe read ends that descendants still
// hold. A background thread reaps the one and reads the others to their end, discarding the
// bytes, so no zombie stays and a daemon never stalls on a full pipe or dies of SIGPIPE.
// `pidfd` may be empty when only pipes are left.
void adoptLeftovers(pid_t pid, UniqueFd pidfd, std::vector<UniqueFd> pipes);

// A child for which no pidfd could be opened: a thread of its own waits for it.
void reapUnwatched(pid_t pid);

}  // namespace lumapad
