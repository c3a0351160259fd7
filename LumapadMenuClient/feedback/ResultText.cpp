/*
 * Cuts an overlong body at a grapheme boundary, so no surrogate pair is split.
 */
#include "feedback/ResultText.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "ports/CommandRunner.h"

namespace lumapad {

QString resultWindowText(const QString& content) {
    if (content.size() <= kResultWindowTextLimit) {
        return content;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, content);
    finder.setPosition(kResultWindowTextLimit);
    qsizetype end = kResultWindowTextLimit;
    // A two-unit emoji at indexes 65535 and 65536 straddles the limit, so the cut moves back to
    // 65535.
    if (!finder.isAtBoundary()) {
        end = std::max<qsizetype>(0, finder.toPreviousBoundary());
    }
    return content.left(end) + u'\n' + outputCutMarker();
}

}  // namespace lumapad
