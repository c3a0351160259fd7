#pragma once

// The process's environment, folders and user.

#include <QString>
#include <optional>

namespace lumapad {

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    virtual std::optional<QString> environmentValue(const QString& name) const = 0;
    virtual QString currentDirectory() const = 0;
    virtual QString homeDirectory() const = 0;
    virtual unsigned userId() const = 0;  // the real user id, getuid()
};

}  // namespace lumapad
