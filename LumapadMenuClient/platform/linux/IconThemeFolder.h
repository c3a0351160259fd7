#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumapad {

// A folder of icon files for the tray item's IconName and IconThemePath: some hosts read the
// icon only by name through an icon theme (MATE's indicator applet with
// ayatana-indicator-application draws a "missing image" icon for an item with bitmaps only).
//
// The folder, `<private folder>/lumapad-menu-client-icons` (PrivateFolder.h: $XDG_RUNTIME_DIR,
// else a folder of our own in the user's cache folder), is made with mode 0700 and never through
// a link, and holds
// a hicolor-style tree, hicolor/<n>x<n>/apps/<name>.png with an index.theme, which is what
// IconThemePath names. Every file is written whole and renamed into place, so a host reading
// it never sees a part. A name is made from the image's pixels: a new image gets a new name,
// because hosts cache an icon by its name and would keep showing the old picture.
class IconThemeFolder {
  public:
    IconThemeFolder(QString runtimeDirectory, QString cacheDirectory);
    IconThemeFolder();  // from $XDG_RUNTIME_DIR, $XDG_CACHE_HOME and $HOME

    // The sizes written, those of hicolor's directories that panels ask for (16 to 48 px, and
    // twice that on a scaled screen).
    static const QList<int>& sizes();

    // Writes `image` at every size and returns its name (for IconName), or an empty text when
    // it could not be written (failure() says why; the item then has bitmaps only). An image
    // written before keeps its name and files.
    QString write(const QImage& image);
    // Removes the icons of every name that is not in `keep` (the names the item may still show).
    void prune(const QStringList& keep);

    // For IconThemePath: the folder that holds hicolor/, or empty before a write succeeded.
    QString themePath() const { return ready_ ? folder_ : QString(); }
    QString failure() const { return failure_; }

    static QString nameFor(const QImage& image);

  private:
    bool prepare();

    const QString runtimeDirectory_;
    const QString cacheDirectory_;
    QString folder_;
    QString failure_;
    bool ready_ = false;
};

}  // namespace lumapad
