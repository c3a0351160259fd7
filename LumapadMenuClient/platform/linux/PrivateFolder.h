#pragma once

#include <QString>

namespace lumapad {

// A folder for the program's own files that only its user may enter.
struct PrivateFolder {
    QString path;     // empty when there is none
    QString failure;  // then: the folder and why, for the user
};

// `runtimeDirectory` ($XDG_RUNTIME_DIR) when it is an absolute path to a folder of this user that
// no one else may enter; otherwise <cacheDirectory>/lumapad-menu-client, made with mode 0700 and
// used only when it is a folder (not a link) of this user with no access for anyone else. The
// fallback is under the user's own cache folder, not in /tmp: a name in /tmp another local user
// can take first, and its owner could then swap what we write there.
PrivateFolder choosePrivateFolder(const QString& runtimeDirectory, const QString& cacheDirectory);

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; empty
// when neither is set.
QString userCacheFolder();

// Makes the folder `path` with mode 0700 unless it is there, and returns why it is not a folder
// (a link is not followed) of this user that no one else may enter; empty when it is one.
QString makePrivateFolder(const QString& path);

// Why `path` is not a folder (a link is not followed) of this user that no one else may enter;
// empty when it is one.
QString notPrivate(const QString& path);

}  // namespace lumapad
