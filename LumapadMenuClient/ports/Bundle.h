#pragma once

// Where the program and its resources are.

#include <QString>
#include <optional>

#include "ports/Image.h"

namespace lumapad {

// The program's icon by its theme name: the application's id, which names its menu entry and
// start-at-login entry too, as desktop icon themes and software centres expect.
inline const QString applicationIconName = QStringLiteral("com.orbelin.lumapad.menuclient");
// The name older versions installed the icon under; start-at-login entries they wrote name it.
inline const QString legacyApplicationIconName = QStringLiteral("LumapadMacClient");

class Bundle {
  public:
    virtual ~Bundle() = default;
    virtual QString bundlePath() const = 0;
    virtual std::optional<QString> executablePath() const = 0;
    virtual std::optional<QString> pathForResource(const QString& name,
                                                   const QString& extension) const = 0;
    // The platform's named-image lookup (the icon theme on Linux).
    virtual std::optional<Image> imageNamed(const QString& name) const = 0;
};

}  // namespace lumapad
