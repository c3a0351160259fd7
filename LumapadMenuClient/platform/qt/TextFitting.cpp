#include "platform/qt/TextFitting.h"

#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

namespace lumapad {

QString fitToLines(const QString& text, const QFont& font, int width, int lines) {
    if (lines <= 0 || width <= 0) {
        return text;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    int count = 0;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (count == lines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        ++count;
    }
    layout.endLayout();
    if (!more) {
        return text;
    }
    // The last line shown takes the rest of the text, shortened at its end to one line.
    const QString rest = text.mid(lastStart).simplified();
    const QString lastLine = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    return text.left(lastStart) + lastLine;
}

}  // namespace lumapad
