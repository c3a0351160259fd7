#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumapad {

// A folder held open by its descriptor (opened with O_DIRECTORY), closed with the object. Every
// file the program keeps in a folder of its own is made, replaced and removed relative to such a
// descriptor, never by path: a path is walked again at each use, and whoever may change one of
// its parents could send the next use elsewhere between a check and the use.
class OpenFolder {
  public:
    OpenFolder() = default;
    OpenFolder(int fd, QString path) : fd_(fd), path_(std::move(path)) {}
    ~OpenFolder();
    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The path it was reached by, for the user and for the peers that take a path.
    const QString& path() const { return path_; }

  private:
    int fd_ = -1;
    QString path_;
};

// Why a folder could not be used, as far as what the user can do about it differs.
enum class FolderProblem {
    none,
    notAFolder,        // a link, a file or anything else at the folder's name
    foreignOwner,      // another user's
    writableByOthers,  // a shared folder other users may change
    system,            // the system refused (`error`): read-only, no access, full, ...
};

// A folder for the program's own files, or why there is none.
struct PrivateFolder {
    OpenFolder folder;  // not open when there is none
    QString failure;    // then: the folder and why, for the user ("<path>：<reason>")
    FolderProblem problem = FolderProblem::none;
    QString problemPath;  // the folder the problem is at

    bool isOpen() const { return folder.isOpen(); }
    const QString& path() const { return folder.path(); }
};

// Who else works in a folder on the way to ours.
enum class FolderUse {
    // Other programs of the user keep files there too (~/.local, ~/.local/state): it must be this
    // user's or root's and writable by no other user; it is never changed.
    shared,
    // The program's alone: this user's, made with mode 0700 and narrowed to it when a umask or an
    // older copy left it open. Being ours, no one else can have made it, and what may have been
    // put in it while it was open is checked at each file.
    own,
};

// Opens `path` as the start of a chain of folders. Its own path may hold links (a home folder on
// another disk, /run/user/<uid>): it is the user's to choose; everything below it is not.
PrivateFolder openFolderAt(const QString& path);

// The folder `name` in `parent`, made (mode 0700) when it is missing, opened relative to the
// parent's descriptor with O_NOFOLLOW: a link or anything but a folder at that name is refused,
// as is a folder that `use` does not allow.
PrivateFolder openFolderIn(const OpenFolder& parent, const QString& name, FolderUse use);

// `runtimeDirectory` ($XDG_RUNTIME_DIR) when it is an absolute path to a folder of this user that
// no one else may enter; otherwise <cacheDirectory>/lumapad-menu-client, a folder of our own. The
// fallback is under the user's own cache folder, not in /tmp: a name in /tmp another local user
// can take first.
PrivateFolder choosePrivateFolder(const QString& runtimeDirectory, const QString& cacheDirectory);

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; empty
// when neither is set.
QString userCacheFolder();

// "<path>：<reason>", the form every failure of these folders is told in.
QString failureAt(const QString& path, const QString& reason);

// Files in an open folder, by name (one path component, no slash). A link at a name is never
// followed: reading refuses it, writing replaces the link itself.

// Replaces `name` with `bytes`: written whole to a new temporary file of its own (O_EXCL), synced,
// and renamed over the name, so that a reader never sees a part. A new file gets `mode`. 0, or the
// errno of the step that failed; the old file is then untouched and no temporary file is left.
int replaceFileIn(const OpenFolder& folder, const QString& name, const QByteArray& bytes,
                  mode_t mode);
// Whether `name` is a regular file of this user (not a link to one).
bool isOwnFileIn(const OpenFolder& folder, const QString& name);
// The content of `name` when it is a regular file of this user of at most `limit` bytes.
std::optional<QByteArray> readOwnFileIn(const OpenFolder& folder, const QString& name,
                                        qint64 limit);
// Removes `name` when it is a regular file of this user.
void removeOwnFileIn(const OpenFolder& folder, const QString& name);
// The names of the entries in the folder (without "." and "..").
QStringList entriesIn(const OpenFolder& folder);
// Removes what replacements killed between making their temporary file and renaming it left.
// Only one instance of the program runs per user, so no other replacement is writing one now.
void removeLeftoverTemporariesIn(const OpenFolder& folder);

}  // namespace lumapad
