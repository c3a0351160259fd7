#pragma once

// Reading a file whole, and replacing one so that no reader and no crash ever sees a part of it.

#include <sys/types.h>
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumapad {

// Follows a chain of symbolic links to the file they name (which may not exist yet), so that a
// replacement lands beside the target and the link itself stays a link. None, with `*error` set,
// when a link cannot be read or the chain is too long.
std::optional<QString> resolveSymbolicLinks(const QString& path, int* error);

enum class FileReadOutcome {
    read,
    missing,
    failed,          // `*error` says why
    notRegularFile,  // a FIFO, a device, a folder, a socket
    tooLarge,        // more than the caller's limit
};

// The whole content of the regular file at `path`, when it has at most `limit` bytes; `*error` is
// set when it failed. The file is opened without blocking and looked at before anything is read,
// so that a FIFO (whose open waits for a writer) or a device (/dev/zero never ends) costs
// nothing; a regular file that grows beyond the limit while it is read is too large as well.
FileReadOutcome readWholeFile(const QString& path, QByteArray* bytes, int* error, qint64 limit);

// Replaces the file at `path` (a symbolic link's target; the link stays) with `bytes`: the bytes
// go to a new hidden file beside it, are synced, and the new file is renamed over the old one.
// An existing file keeps its permission bits and, where allowed, its owner and group; a new one
// gets `newFileMode`. Temporary files that killed replacements left beside it are removed first
// (they may hold a part of a secret). Returns 0, or the errno of the step that failed; the file
// is then untouched and no temporary file is left.
int replaceFileAtomically(const QString& path, const QByteArray& bytes, mode_t newFileMode);

// Writes all of `bytes` to the descriptor, again after a signal or a short write; false with
// errno set when a write fails (EIO for a write that took nothing).
bool writeAll(int fd, const QByteArray& bytes);

}  // namespace lumapad
