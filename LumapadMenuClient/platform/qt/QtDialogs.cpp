#include "platform/qt/QtDialogs.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/qt/AlertDialog.h"
#include "platform/qt/PairingView.h"
#include "platform/qt/SettingsFormView.h"

namespace lumapad {

int QtDialogs::runAlert(const AlertSpec& spec) {
    if (AlertDialog::needsScrolling(spec.body)) {
        // QMessageBox shows its informative text in a label only (a whole status report).
        AlertDialog dialog(spec, nullptr);
        dialog.setObjectName(QStringLiteral("longAlertDialog"));
        return dialog.run();
    }
    QMessageBox box;
    nameAfterHeadline(box, spec);
    box.setIcon(spec.style == AlertStyle::warning ? QMessageBox::Warning
                                                  : QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(spec.headline);
    box.setInformativeText(spec.body);
    std::vector<QAbstractButton*> buttons;
    for (const QString& title : spec.buttons) {
        // One role for all: QDialogButtonBox keeps buttons of a role in the order they were
        // added, whatever the desktop's button layout, and reorders buttons of different roles.
        buttons.push_back(box.addButton(title, QMessageBox::ActionRole));
    }
    if (!buttons.empty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    }
    // QMessageBox draws the headline in the body font on Linux and reads its informative text
    // as rich text when it looks like markup; these are its labels' names since Qt 4.
    if (auto* headline = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
    }
    if (auto* body = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        body->setTextFormat(Qt::PlainText);
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

SettingsFormResult QtDialogs::runSettingsForm(const SettingsForm& form,
                                              std::function<void(MenuAction)> onAction) {
    auto* view = new SettingsFormView(form.elements, std::move(onAction));
    AlertDialog dialog(form.alert, view);
    dialog.setObjectName(QStringLiteral("settingsDialog"));
    // The dialog opens in its first field, which shows its cursor, rather than on the scroll
    // area, which shows no focus at all.
    if (QLineEdit* first = view->firstField()) {
        first->setFocus(Qt::OtherFocusReason);
    }
    SettingsFormResult result;
    result.button = dialog.run();
    result.fieldTexts = view->fieldTexts();
    return result;
}

void QtDialogs::runPairingWindow(const PairingWindowSpec& spec) {
    AlertDialog dialog(spec.alert,
                       new PairingView(spec.qrImage, spec.label, spec.imageDescription));
    dialog.setObjectName(QStringLiteral("pairingDialog"));
    dialog.run();
}

std::optional<QString> QtDialogs::chooseFolder(const FolderChooserSpec& spec) {
    QFileDialog dialog(nullptr, spec.title, spec.startFolder);
    dialog.setObjectName(QStringLiteral("folderChooser"));
    dialog.setAccessibleName(spec.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, spec.acceptButton);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace lumapad
