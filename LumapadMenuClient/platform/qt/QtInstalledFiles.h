#pragma once

#include "ports/Platform.h"

namespace lumapad {

// The program's installed files, found from its executable. Inside an older version's
// application folder ("<X>.app/Contents/MacOS/<exe>") the program folder is "<X>.app";
// otherwise it is the executable's folder. Resources are looked for, in order, in that
// application folder's Contents/Resources, in "resources" beside the executable (the build
// tree), and in ../share/lumapad-menu-client (an installed program).
class QtInstalledFiles final : public InstalledFiles {
  public:
    // `executablePath` is QCoreApplication::applicationFilePath() in the program.
    explicit QtInstalledFiles(QString executablePath);

    QString programFolder() const override;
    std::optional<QString> executablePath() const override;
    std::optional<QString> findResource(const QString& name,
                                        const QString& extension) const override;
    // A resource "<name>.png" (with "<name>@2x.png" beside it as the 2x bitmap), else the icon
    // theme's icon of that name at its largest size.
    std::optional<Image> loadIcon(const QString& name) const override;

  private:
    QString executablePath_;
    QString executableDir_;
    QString programFolder_;
};

}  // namespace lumapad
