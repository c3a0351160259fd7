#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QMap>
#include <QString>

#include "ports/Platform.h"

namespace lumapad {
// Lets QCOMPARE print both sides of a failed comparison of command results.
char* toString(const CommandResult& result);
}  // namespace lumapad

namespace lumapad::testing {

// This process's open descriptors with what each refers to ("pipe:[123]", "/dev/null").
QMap<int, QByteArray> openDescriptors();

// True when this process has no child at all (none running, no zombie).
bool hasNoChild();

// True once `pid` (a child of this process) has been reaped by someone; never reaps it.
bool isReaped(pid_t pid);

// True while `pid` exists and is not a zombie.
bool isAlive(pid_t pid);

// Gives bash an empty home, so the machine's ~/.profile cannot add output of its own.
void isolateLoginProfile(const QString& home);

// A time-out that a login shell, started by `runner`, outlives its first lines by far on this
// machine and build, as busy as it is now: twenty times the slowest of a few measured starts
// (`parallel` at once, as many as the test itself will run), and at least one second. Tests of
// time-outs give their commands this long to print or set a trap before the stop comes.
double shellGraceSeconds(CommandRunner& runner, int parallel = 1);

}  // namespace lumapad::testing
