#pragma once

#include <QStringList>
#include <QTextStream>
#include <optional>

namespace lumapad {

// The program's command line, answered before anything of the desktop exists (no display,
// tray, single-instance lock or backend command), so that `--help` works on a console without
// a display.
//
// `arguments` starts with the program's own path. Returns the exit code when the program must
// leave: 0 after `--help` (usage on `out`) or `--version` (version and licence on `out`); 2
// after an unknown option, a stray argument or a malformed option (a one-line error and the
// usage on `err`). Returns nothing when the program should start: no arguments, or only Qt's
// own options (`-platform xcb`, `-display :1`, `-style Fusion`, ...), which QApplication takes
// out of the argument list itself.
std::optional<int> answerCommandLine(const QStringList& arguments, QTextStream& out,
                                     QTextStream& err);

// The same for main()'s arguments, with standard output and standard error.
std::optional<int> answerCommandLine(int argc, char** argv);

}  // namespace lumapad
