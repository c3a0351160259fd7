#include "platform/qt/AlertDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>

namespace lumapad {

namespace {

QLabel* makeTextLabel(const QString& text, const QString& name) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    // Backend output may look like markup; it is shown as the characters it is.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setVisible(!text.isEmpty());
    return label;
}

QWidget* makeInformativeText(const QString& text) {
    const QString name = QStringLiteral("alertInformativeText");
    if (!AlertDialog::needsScrolling(text)) {
        return makeTextLabel(text, name);
    }
    auto* view = new QPlainTextEdit;
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setPlainText(text);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setMinimumSize(560, 360);
    return view;
}

}  // namespace

void nameAfterHeadline(QWidget& window, const AlertSpec& spec) {
    window.setWindowTitle(spec.headline);
    window.setAccessibleName(spec.headline);
}

bool AlertDialog::needsScrolling(const QString& text) {
    return text.size() > 1500 || text.count(u'\n') >= 25;
}

AlertDialog::AlertDialog(const AlertSpec& spec, QWidget* accessory) {
    setModal(true);
    nameAfterHeadline(*this, spec);
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(16);

    const QStyle::StandardPixmap iconKind = spec.style == AlertStyle::warning
                                                ? QStyle::SP_MessageBoxWarning
                                                : QStyle::SP_MessageBoxInformation;
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("alertIcon"));
    icon->setPixmap(style()->standardIcon(iconKind, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);

    QLabel* headline = makeTextLabel(spec.headline, QStringLiteral("alertHeadline"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    grid->addWidget(headline, 0, 1);
    grid->addWidget(makeInformativeText(spec.body), 1, 1);
    if (accessory) {
        grid->addWidget(accessory, 2, 1);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (int i = 0; i < spec.buttons.size(); ++i) {
        auto* button = new QPushButton(spec.buttons.at(i));
        button->setDefault(i == 0);
        connect(button, &QPushButton::clicked, this, [this, i] {
            chosen_ = i;
            accept();
        });
        row->addWidget(button);
        buttons_.push_back(button);
    }
    grid->addLayout(row, 3, 0, 1, 2);
}

int AlertDialog::run() {
    chosen_ = -1;
    exec();
    return chosen_;
}

}  // namespace lumapad
