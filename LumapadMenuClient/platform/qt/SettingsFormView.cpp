/*
 * Builds a fixed-size, scrolling form from a list of elements and hands back what its text fields
 * hold. The constructor does the whole layout: it stacks one widget per element in a document
 * widget, fixes that document's size, and then gives it to the scroll area. Button clicks leave
 * through onAction_, while typed text stays in the widgets until fieldTexts() collects it under
 * each row's key, so the view must still exist at that point.
 */
#include "platform/qt/SettingsFormView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/qt/LabelStyle.h"
#include "platform/qt/MiddleElidingLineEdit.h"
#include "platform/qt/TextFitting.h"

namespace lumapad {

namespace {

// The widths depend on each other: the document's 540 less two side margins of 12 leaves 516,
// enough for an element of 500, and 560 less 540 leaves 20 for the scroll bar, which is always
// shown.
constexpr int elementWidth = 500;
constexpr int buttonWidth = 220;
constexpr int documentWidth = 540;
constexpr int scrollSide = 560;

QLabel* makeLabel(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    // Keeps Qt from reading a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setFixedWidth(elementWidth);
    return label;
}

QWidget* makeSectionLabel(const SettingsElement& element) {
    QLabel* label = makeLabel(element.text, systemFont(12, QFont::DemiBold));
    label->setObjectName(QStringLiteral("sectionLabel"));
    return label;
}

QWidget* makeHint(const SettingsElement& element) {
    const QFont font = systemFont(11, QFont::Normal);
    // The fitted text may differ from the element's; the accessible name carries the full text in
    // either case, the tooltip only when the two differ.
    const QString shown = fitToLines(element.text, font, elementWidth, element.lines);
    QLabel* label = makeLabel(shown, font);
    label->setObjectName(QStringLiteral("hint"));
    label->setWordWrap(true);
    useSecondaryLabelColour(label);
    label->setAccessibleName(element.text);
    if (shown != element.text) {
        label->setToolTip(element.text);
    }
    return label;
}

QLineEdit* makeField(const SettingsField& field) {
    auto* edit = new MiddleElidingLineEdit(field.text);
    edit->setObjectName(QStringLiteral("field"));
    edit->setPlaceholderText(field.placeholder);
    // Password mode masks the display only: text() still returns the typed value.
    edit->setEchoMode(field.secure ? QLineEdit::Password : QLineEdit::Normal);
    edit->setFixedWidth(elementWidth);
    // Shows the start of a long value when it gets focus, not only its end.
    edit->setCursorPosition(0);
    return edit;
}

}  // namespace

SettingsFormView::SettingsFormView(const std::vector<SettingsElement>& elements,
                                   std::function<void(MenuAction)> onAction)
    : onAction_(std::move(onAction)) {
    setObjectName(QStringLiteral("settingsForm"));
    setFixedSize(scrollSide, scrollSide);

    // It has no parent until the scroll area takes it below; from then on it is deleted with the
    // view, along with the widgets stacked in it.
    auto* document = new QWidget;
    document->setObjectName(QStringLiteral("settingsDocument"));
    auto* stack = new QVBoxLayout(document);
    stack->setSpacing(10);
    stack->setContentsMargins(12, 10, 12, 10);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (const SettingsElement& element : elements) {
        switch (element.kind) {
            case SettingsElement::Kind::sectionLabel:
                stack->addWidget(makeSectionLabel(element), 0, Qt::AlignLeft);
                break;
            case SettingsElement::Kind::hint:
                stack->addWidget(makeHint(element), 0, Qt::AlignLeft);
                break;
            case SettingsElement::Kind::button: {
                auto* button = new QPushButton(element.text);
                button->setObjectName(QStringLiteral("formButton"));
                button->setFixedWidth(buttonWidth);
                // A large control: taller than the dialog's own buttons.
                button->setMinimumHeight(button->sizeHint().height() + 8);
                // Return in a field presses the dialog's first button, not this one.
                button->setAutoDefault(false);
                // Copied for the click handler, because `element` refers into the caller's list,
                // which may be gone when the button is pressed.
                const MenuAction action = element.action;
                connect(button, &QPushButton::clicked, this, [this, action] { onAction_(action); });
                stack->addWidget(button, 0, Qt::AlignLeft);
                break;
            }
            case SettingsElement::Kind::row: {
                auto* row = new QWidget;
                row->setObjectName(QStringLiteral("row"));
                auto* column = new QVBoxLayout(row);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(4);
                column->setAlignment(Qt::AlignLeft);
                QLabel* title = makeLabel(element.text, systemFont(12, QFont::Medium));
                title->setObjectName(QStringLiteral("rowTitle"));
                useSecondaryLabelColour(title);
                QLineEdit* field = makeField(element.field);
                title->setBuddy(field);
                column->addWidget(title, 0, Qt::AlignLeft);
                column->addWidget(field, 0, Qt::AlignLeft);
                // Keys must differ between rows: a repeated one replaces the earlier field here,
                // and fieldTexts() then reports the later field only.
                fields_[element.field.key] = field;
                if (firstField_ == nullptr) {
                    firstField_ = field;
                }
                stack->addWidget(row, 0, Qt::AlignLeft);
                break;
            }
        }
    }
    document->setFixedWidth(documentWidth);
    // The stack's height at that width (wrapped hints included), never under 10.
    const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(documentWidth)
                                                  : stack->totalSizeHint().height();
    document->setFixedHeight(std::max(height, 10));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setGeometry(0, 0, scrollSide, scrollSide);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document keeps the size fixed above rather than following the viewport, so a document
    // taller than 560 scrolls.
    scroll->setWidgetResizable(false);
    scroll->setWidget(document);
    // No background: the dialog's own shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switches this flag on for the widget it takes, so clearing it works only after
    // that call.
    document->setAutoFillBackground(false);
}

// Reads the widgets at the time of the call. A field left blank still has its entry, with an empty
// text, and the map is ordered by key, not by place in the form.
std::map<QString, QString> SettingsFormView::fieldTexts() const {
    std::map<QString, QString> texts;
    for (const auto& [key, field] : fields_) {
        texts[key] = field->text();
    }
    return texts;
}

}  // namespace lumapad
