#pragma once

// Where the program and its resources are.

#include <QString>
#include <optional>

#include "ports/Image.h"

namespace lumapad {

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
