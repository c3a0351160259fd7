#pragma once

#include "ports/Platform.h"

namespace lumapad {

// Where the program and its resources lie. Inside a macOS-style bundle
// ("<X>.app/Contents/MacOS/<exe>") the bundle is "<X>.app"; otherwise it is the executable's
// folder. Resources are looked for, in order, in the bundle's Contents/Resources, in
// "resources" beside the executable (the build tree), and in ../share/lumapad-menu-client (an
// installed program).
class QtBundle final : public Bundle {
  public:
    // `executablePath` is QCoreApplication::applicationFilePath() in the program.
    explicit QtBundle(QString executablePath);

    QString bundlePath() const override;
    std::optional<QString> executablePath() const override;
    std::optional<QString> pathForResource(const QString& name,
                                           const QString& extension) const override;
    // A resource "<name>.png" (with "<name>@2x.png" beside it as the 2x bitmap), else the icon
    // theme's icon of that name at its largest size.
    std::optional<Image> imageNamed(const QString& name) const override;

  private:
    QString executablePath_;
    QString executableDir_;
    QString bundlePath_;
};

}  // namespace lumapad
