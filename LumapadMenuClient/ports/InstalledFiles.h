#pragma once

// The program's installed files: where it runs from and the artwork and catalogs beside it.

#include <QString>
#include <optional>

#include "ports/Image.h"

namespace lumapad {

// The program's icon by its theme name: the application's id, which names its menu entry and
// start-at-login entry too, as desktop icon themes and software centres expect.
inline const QString applicationIconName = QStringLiteral("com.orbelin.lumapad.menuclient");
// The name older versions installed the icon under; start-at-login entries they wrote name it.
inline const QString legacyApplicationIconName = QStringLiteral("LumapadMacClient");

class InstalledFiles {
  public:
    virtual ~InstalledFiles() = default;
    // The folder the program runs from: the executable's, or the application folder of an older
    // version's layout ("<X>.app") around it. A program inside a repository's "dist" folder
    // finds the repository from it.
    virtual QString programFolder() const = 0;
    virtual std::optional<QString> executablePath() const = 0;
    // The installed file "<name>.<extension>" (just "<name>" without an extension) among the
    // program's own files, or none.
    virtual std::optional<QString> findResource(const QString& name,
                                                const QString& extension) const = 0;
    // The icon `name`: the program's own picture of that name, else the desktop's icon theme's.
    virtual std::optional<Image> loadIcon(const QString& name) const = 0;
};

}  // namespace lumapad
