/*
 * Reads the environment, working directory, home directory and user id of the running process,
 * keeping no state.
 */
#pragma once

#include "ports/Platform.h"

namespace lumapad {

class QtSystemInfo final : public SystemInfo {
  public:
    std::optional<QString> environmentValue(const QString& name) const override;
    QString currentDirectory() const override;
    QString homeDirectory() const override;
    unsigned userId() const override;
};

}  // namespace lumapad
