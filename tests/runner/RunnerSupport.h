#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QMap>
#include <QString>

#include "platform/Platform.h"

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

}  // namespace lumapad::testing
