#pragma once

#include <QString>
#include <QStringList>

namespace lumapad {

// The two looks of a modal alert. The values are those of the macOS alert styles, so an adapter
// there can pass them through; the critical style is never used.
enum class AlertStyle { warning = 0, informational = 1 };

struct AlertSpec {
    QString headline;  // in bold
    QString body;      // shown whole with its line breaks
    AlertStyle style = AlertStyle::informational;
    QStringList buttons;  // in order; the first is the default button
    bool operator==(const AlertSpec&) const = default;
};

}  // namespace lumapad
