#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lumapad {

// A folder of icon files for the tray item's IconName and IconThemePath: some hosts read the
// icon only by name through an icon theme (MATE's indicator applet with
// ayatana-indicator-application draws a "missing image" icon for an item with bitmaps only).
//
// The folder, `<private folder>/lumapad-menu-client-icons` (PrivateFolder.h: $XDG_RUNTIME_DIR,
// else a folder of our own in the user's cache folder), holds a hicolor-style tree,
// hicolor/<n>x<n>/apps/<name>.png with an index.theme, which is what IconThemePath names. Each
// level is made 0700 and opened relative to the one above it without following a link, and every
// file is made and replaced relative to its folder's descriptor (PrivateFolder.h), written whole
// and renamed into place, so that a host reading it never sees a part. A name is made from the
// image's pixels: a new image gets a new name, because hosts cache an icon by its name and would
// keep showing the old picture.
//
// GTK's icon theme, which MATE's and GNOME Flashback's panels use, lists a theme's files once,
// when it loads the theme (the first lookup after a folder joins its search path), and looks
// again only when the modification time, in whole seconds, of a folder on its search path
// changes, at most every 5 s: a picture added to a size's folder later is not found, and the
// host draws its "missing image" icon instead. So every picture the item may show is written
// before the first name is given, and adding one later also touches the top folder.
class IconThemeFolder {
  public:
    IconThemeFolder(QString runtimeDirectory, QString cacheDirectory);
    IconThemeFolder();  // from $XDG_RUNTIME_DIR, $XDG_CACHE_HOME and $HOME

    // The sizes written, those of hicolor's directories that panels ask for (16 to 48 px, and
    // twice that on a scaled screen).
    static const QList<int>& sizes();

    // Writes each image at every size and returns their names (for IconName), in order, or an
    // empty list when they could not be written (failure() says why; the item then has bitmaps
    // only). An image written before keeps its name and files.
    QStringList write(const QList<QImage>& images);
    QString write(const QImage& image) { return write(QList<QImage>{image}).value(0); }
    // Removes the icons of every name that is not in `keep` (the names the item may still show).
    void prune(const QStringList& keep);

    // For IconThemePath: the folder that holds hicolor/, or empty before a write succeeded.
    QString themePath() const { return ready_ ? folder_ : QString(); }
    QString failure() const { return failure_; }

    static QString nameFor(const QImage& image);

  private:
    struct Tree;
    std::optional<Tree> prepare();

    const QString runtimeDirectory_;
    const QString cacheDirectory_;
    QString folder_;
    QString failure_;
    bool ready_ = false;
};

}  // namespace lumapad
