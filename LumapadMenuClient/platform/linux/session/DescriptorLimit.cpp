#include "platform/linux/session/DescriptorLimit.h"

#include <QCoreApplication>

#include <cerrno>

namespace lumapad {

std::optional<QString> raiseDescriptorLimit(rlim_t fewest) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;  // nothing to go by; the program tries
    }
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur >= fewest) {
        return std::nullopt;
    }
    return QCoreApplication::translate(
               "DescriptorLimit",
               "Lumapad 需要至少 %1 個檔案描述元，目前的上限只有 %2（ulimit -n）；"
               "請提高上限後再啟動。")
        .arg(qulonglong(fewest))
        .arg(qulonglong(limit.rlim_cur));
}

}  // namespace lumapad
