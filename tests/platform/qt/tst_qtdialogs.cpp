// The modal windows as the user meets them: each is found from a timer while exec() blocks the
// test, read, and answered by clicking its buttons. Runs at 1x and at 2x (QT_SCALE_FACTOR).

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "ModalWatcher.h"
#include "app/Translations.h"
#include "platform/qt/AlertDialog.h"
#include "platform/qt/MiddleElidingLineEdit.h"
#include "platform/qt/PairingView.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtMainQueue.h"

using namespace lumapad;
using lumapad::testing::onNextModal;

Q_DECLARE_METATYPE(lumapad::AlertStyle)

namespace {

// The buttons of a window from left to right.
QStringList buttonsLeftToRight(QWidget* window) {
    QList<QPushButton*> buttons;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->objectName() != QLatin1String("formButton") && button->isVisible()) {
            buttons << button;
        }
    }
    std::sort(buttons.begin(), buttons.end(), [window](QPushButton* a, QPushButton* b) {
        return a->mapTo(window, QPoint()).x() < b->mapTo(window, QPoint()).x();
    });
    QStringList titles;
    for (QPushButton* button : buttons) {
        titles << button->text();
    }
    return titles;
}

QPushButton* buttonTitled(QWidget* window, const QString& title) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

SettingsElement section(const QString& text) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::sectionLabel;
    element.text = text;
    return element;
}

SettingsElement hint(const QString& text, int lines) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::hint;
    element.text = text;
    element.lines = lines;
    return element;
}

SettingsElement row(const QString& title, const QString& key, bool secure, const QString& text,
                    const QString& placeholder) {
    SettingsElement element;
    element.kind = SettingsElement::Kind::row;
    element.text = title;
    element.field = {key, secure, text, placeholder};
    return element;
}

SettingsForm settingsForm() {
    SettingsForm form;
    form.alert.headline = QStringLiteral("Lumapad 連線與桌面設定");
    form.alert.body = QStringLiteral(
        "這裡調整的是手機連線入口、電腦本機服務以及預設工作目錄。保存後會自動重新檢查連線。");
    form.alert.buttons = {QStringLiteral("保存並刷新"), QStringLiteral("打開 .env"),
                          QStringLiteral("取消")};
    SettingsElement pairing;
    pairing.kind = SettingsElement::Kind::button;
    pairing.text = QStringLiteral("顯示手機配對 QR");
    pairing.action = MenuAction::showPairingQR;
    const QString longHint = QStringLiteral(
        "專案根目錄用來限定手機端可瀏覽、讀取和展示的項目範圍。手機端新增項目只輸入名稱時，也會"
        "放到這個根目錄下。建議設為存放客戶項目的上層資料夾，例如 ~/APPtest 或你的工作區根目錄。"
        "這一句多出來，讓三行放不下，必須在最後一行以省略號結束，不能多出第四行。");
    form.elements = {
        section(QStringLiteral("手機配對")),
        hint(QStringLiteral("第一次把手機接到這台電腦時，先在菜單欄顯示配對 QR，再用 iPhone "
                            "系統相機掃描即可自動帶入連線資訊。"),
             2),
        pairing,
        section(QStringLiteral("連線")),
        row(QStringLiteral("手機連線 API URL"), QStringLiteral("LUMAPAD_PUBLIC_API_URL"), false,
            QStringLiteral("https://lumapad.example/a/very/long/path/that/does/not/fit/in/the/"
                           "field/at/all/end"),
            QStringLiteral("https://lumapad.example")),
        row(QStringLiteral("手機 App Token"), QStringLiteral("LUMAPAD_APP_API_TOKEN"), true,
            QStringLiteral("app-secret"), QStringLiteral("手機端 API Token")),
        row(QStringLiteral("電腦本機 Token"), QStringLiteral("LUMAPAD_MAC_SERVICE_TOKEN"), true,
            QString(), QStringLiteral("電腦本機服務 Token")),
        section(QStringLiteral("專案")),
        row(QStringLiteral("專案根目錄"), QStringLiteral("LUMAPAD_PROJECT_ROOT"), false,
            QStringLiteral("/home/user"), QStringLiteral("/home/user")),
        hint(longHint, 3),
        section(QStringLiteral("語音輸入")),
        row(QStringLiteral("OpenAI API Key"), QStringLiteral("OPENAI_API_KEY"), true, QString(),
            QStringLiteral("OpenAI API Key")),
        hint(QStringLiteral("OPENAI_API_KEY 只用在手機端的語音轉文字。"), 3),
        hint(QStringLiteral("建議分開管理兩個 Token。"), 2),
    };
    return form;
}

// How a widget in the form's stack shows an element, for comparing with the model.
struct Rendered {
    SettingsElement::Kind kind;
    QString text;
    QWidget* widget;
    QLineEdit* field = nullptr;
    QLabel* title = nullptr;
};

std::vector<Rendered> renderedElements(QWidget* document) {
    std::vector<Rendered> found;
    QLayout* stack = document->layout();
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* widget = stack->itemAt(i)->widget();
        if (!widget) {
            continue;
        }
        const QString name = widget->objectName();
        if (name == QLatin1String("sectionLabel")) {
            found.push_back({SettingsElement::Kind::sectionLabel,
                             static_cast<QLabel*>(widget)->text(), widget});
        } else if (name == QLatin1String("hint")) {
            found.push_back(
                {SettingsElement::Kind::hint, static_cast<QLabel*>(widget)->text(), widget});
        } else if (name == QLatin1String("formButton")) {
            found.push_back(
                {SettingsElement::Kind::button, static_cast<QPushButton*>(widget)->text(), widget});
        } else if (name == QLatin1String("row")) {
            auto* title = widget->findChild<QLabel*>(QStringLiteral("rowTitle"));
            auto* field = widget->findChild<QLineEdit*>(QStringLiteral("field"));
            found.push_back({SettingsElement::Kind::row, title ? title->text() : QString(), widget,
                             field, title});
        }
    }
    return found;
}

int linesOf(const QLabel* label) {
    return label->heightForWidth(label->width()) / QFontMetrics(label->font()).lineSpacing();
}

// A 13 x 13 pattern of modules, dark where (row * 7 + column * 3) % 5 < 2.
bool darkModule(int row, int column) {
    return (row * 7 + column * 3) % 5 < 2;
}

QImage modules(int side, QColor dark) {
    QImage image(side, side, QImage::Format_RGB32);
    const int module = side / 13;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            image.setPixelColor(x, y, darkModule(y / module, x / module) ? dark : Qt::white);
        }
    }
    return image;
}

}  // namespace

class QtDialogsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void alertShowsItsTextsIconAndButtons_data();
    void alertShowsItsTextsIconAndButtons();
    void callerWaitsForTheWindowWhileTimersTick();
    void longBodyScrollsInsteadOfGrowing_data();
    void longBodyScrollsInsteadOfGrowing();
    void settingsFormShowsEveryElementInOrder();
    void settingsFormButtons_data();
    void settingsFormButtons();
    void longFieldTextIsShortenedInTheMiddleUntilEdited();
    void pairingWindowShowsTheCodeAndTheAddress_data();
    void pairingWindowShowsTheCodeAndTheAddress();
    void windowsAreNamedAfterTheirHeadline();
    void textFieldsSpeakTheDesktopsLanguage();
    void folderChooserGivesTheFolderTypedInIt_data();
    void folderChooserGivesTheFolderTypedInIt();

  private:
    QtDialogs dialogs_;
};

void QtDialogsTest::alertShowsItsTextsIconAndButtons_data() {
    QTest::addColumn<AlertStyle>("style");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("press");  // -1: closed without a button
    QTest::newRow("error result") << AlertStyle::warning << QStringList{"好"} << 0;
    QTest::newRow("informational result") << AlertStyle::informational << QStringList{"好"} << 0;
    QTest::newRow("second of two") << AlertStyle::warning << QStringList{"重新啟動", "取消"} << 1;
    QTest::newRow("closed otherwise")
        << AlertStyle::informational << QStringList{"重新啟動", "取消"} << -1;
}

void QtDialogsTest::alertShowsItsTextsIconAndButtons() {
    QFETCH(AlertStyle, style);
    QFETCH(QStringList, buttons);
    QFETCH(int, press);
    // Backend output may look like markup and has blank lines between its parts.
    const AlertSpec spec{QStringLiteral("重新連線失敗"),
                         QStringLiteral("🔴 <b>service</b> down\n\n[FAIL] tunnel & relay"), style,
                         buttons};

    QString text, informative, defaultButton;
    QStringList order;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool headlineBold = false;
    Qt::TextFormat bodyFormat = Qt::AutoText;
    QString bodyShown;
    onNextModal([&](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box) {
            window->close();
            return;
        }
        text = box->text();
        informative = box->informativeText();
        icon = box->icon();
        order = buttonsLeftToRight(box);
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (auto* headline = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            headlineBold = headline->font().bold();
        }
        if (auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            bodyFormat = body->textFormat();
            bodyShown = body->text();
        }
        if (press >= 0) {
            buttonTitled(box, spec.buttons.at(press))->click();
        } else {
            box->reject();
        }
    });
    const int pressed = dialogs_.runAlert(spec);

    QCOMPARE(pressed, press);
    QCOMPARE(text, spec.headline);
    QCOMPARE(informative, spec.body);
    QCOMPARE(bodyShown, spec.body);
    QCOMPARE(bodyFormat, Qt::PlainText);
    QVERIFY(headlineBold);
    QCOMPARE(icon, style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information);
    QCOMPARE(order, buttons);
    QCOMPARE(defaultButton, buttons.first());
}

void QtDialogsTest::callerWaitsForTheWindowWhileTimersTick() {
    QtMainQueue queue;
    QStringList events;
    int ticksWhileOpen = 0;
    auto timer = queue.scheduleRepeatingTimer(0.01, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        if (++ticksWhileOpen == 3) {
            events << QStringLiteral("clicked");
            buttonTitled(box, QStringLiteral("好"))->click();
        }
    });
    dialogs_.runAlert({QStringLiteral("設定已保存"),
                       QStringLiteral("完成"),
                       AlertStyle::informational,
                       {QStringLiteral("好")}});
    events << QStringLiteral("caller goes on");
    timer->invalidate();
    QCOMPARE(events, (QStringList{QStringLiteral("clicked"), QStringLiteral("caller goes on")}));
    QCOMPARE(ticksWhileOpen, 3);
}

void QtDialogsTest::longBodyScrollsInsteadOfGrowing_data() {
    QTest::addColumn<QString>("body");
    // What a result window gets of a 40 MB status line, and a long report of short lines.
    QTest::newRow("one 64 kB line")
        << QString(65536, u'L') + QStringLiteral("\n…（輸出過長，以下省略）");
    QString lines;
    for (int i = 0; i < 3000; ++i) {
        lines += QStringLiteral("[OK] 第 %1 行\n").arg(i);
    }
    QTest::newRow("3,000 lines") << lines;
}

void QtDialogsTest::longBodyScrollsInsteadOfGrowing() {
    QFETCH(QString, body);
    const AlertSpec spec{
        QStringLiteral("目前狀態"), body, AlertStyle::warning, {QStringLiteral("好")}};
    QString shown, headline;
    QSize windowSize;
    bool readOnly = false;
    onNextModal([&](QWidget* window) {
        windowSize = window->size();
        if (auto* view =
                window->findChild<QPlainTextEdit*>(QStringLiteral("alertInformativeText"))) {
            shown = view->toPlainText();
            readOnly = view->isReadOnly();
        }
        if (auto* label = window->findChild<QLabel*>(QStringLiteral("alertHeadline"))) {
            headline = label->text();
        }
        if (QPushButton* ok = buttonTitled(window, QStringLiteral("好"))) {
            ok->click();
        } else {
            window->close();
        }
    });
    QCOMPARE(dialogs_.runAlert(spec), 0);
    QCOMPARE(headline, spec.headline);
    QCOMPARE(shown, body);
    QVERIFY(readOnly);
    // A label would have made the window some 18,000 pixels high.
    QVERIFY2(
        windowSize.height() < 1000 && windowSize.width() < 1200,
        qPrintable(QStringLiteral("%1 x %2").arg(windowSize.width()).arg(windowSize.height())));
}

void QtDialogsTest::settingsFormShowsEveryElementInOrder() {
    const SettingsForm form = settingsForm();
    std::vector<std::pair<SettingsElement::Kind, QString>> shown;
    QStringList problems;
    QStringList dialogButtons;
    QString headline, informative;
    auto check = [&](bool ok, const QString& what) {
        if (!ok) {
            problems << what;
        }
    };
    onNextModal([&](QWidget* dialog) {
        auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        if (!scroll) {
            problems << QStringLiteral("no scroll area");
            dialog->close();
            return;
        }
        headline = dialog->findChild<QLabel*>(QStringLiteral("alertHeadline"))->text();
        informative = dialog->findChild<QLabel*>(QStringLiteral("alertInformativeText"))->text();
        dialogButtons = buttonsLeftToRight(dialog);
        check(scroll->size() == QSize(560, 560), QStringLiteral("scroll area size"));
        check(scroll->frameShape() == QFrame::NoFrame, QStringLiteral("scroll area border"));
        check(scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn &&
                  scroll->verticalScrollBar()->isVisible(),
              QStringLiteral("vertical scroll bar"));
        check(scroll->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                  !scroll->horizontalScrollBar()->isVisible(),
              QStringLiteral("horizontal scroll bar"));
        QWidget* document = scroll->widget();
        check(document->width() == 540, QStringLiteral("document width"));
        const auto* stack = static_cast<QVBoxLayout*>(document->layout());
        check(stack->spacing() == 10 && stack->contentsMargins() == QMargins(12, 10, 12, 10),
              QStringLiteral("stack spacing and insets"));
        // The document is tall enough for all of it: the last hint is not cut off.
        QWidget* last = stack->itemAt(stack->count() - 1)->widget();
        check(last->geometry().bottom() <= document->height(), QStringLiteral("document height"));

        const std::vector<Rendered> rendered = renderedElements(document);
        for (std::size_t i = 0; i < rendered.size() && i < form.elements.size(); ++i) {
            const Rendered& r = rendered[i];
            const SettingsElement& e = form.elements[i];
            shown.emplace_back(r.kind, r.kind == SettingsElement::Kind::hint ? e.text : r.text);
            const QString at = QStringLiteral(" of element %1").arg(i + 1);
            switch (r.kind) {
                case SettingsElement::Kind::sectionLabel:
                    check(r.widget->font().pixelSize() == 12 &&
                              r.widget->font().weight() == QFont::DemiBold,
                          QStringLiteral("section font") + at);
                    check(r.widget->width() == 500, QStringLiteral("section width") + at);
                    break;
                case SettingsElement::Kind::hint: {
                    auto* label = static_cast<QLabel*>(r.widget);
                    check(label->font().pixelSize() == 11, QStringLiteral("hint font") + at);
                    check(label->width() == 500, QStringLiteral("hint width") + at);
                    check(label->wordWrap(), QStringLiteral("hint wraps") + at);
                    check(linesOf(label) <= e.lines, QStringLiteral("hint lines") + at);
                    check(label->text() == e.text || label->text().endsWith(QChar(0x2026)),
                          QStringLiteral("hint shortened at its end") + at);
                    check(label->palette().color(QPalette::WindowText) ==
                              label->palette().color(QPalette::PlaceholderText),
                          QStringLiteral("hint colour") + at);
                    break;
                }
                case SettingsElement::Kind::button:
                    check(r.widget->width() == 220, QStringLiteral("button width") + at);
                    break;
                case SettingsElement::Kind::row:
                    check(r.title && r.title->font().pixelSize() == 12 &&
                              r.title->font().weight() == QFont::Medium,
                          QStringLiteral("row title font") + at);
                    check(r.field && r.field->width() == 500, QStringLiteral("field width") + at);
                    check(r.field && r.field->text() == e.field.text &&
                              r.field->placeholderText() == e.field.placeholder,
                          QStringLiteral("field text and placeholder") + at);
                    check(r.field && (r.field->echoMode() == QLineEdit::Password) == e.field.secure,
                          QStringLiteral("field masking") + at);
                    check(r.title && r.field && r.title->geometry().bottom() < r.field->y(),
                          QStringLiteral("title above field") + at);
                    break;
            }
        }
        buttonTitled(dialog, QStringLiteral("取消"))->click();
    });
    const SettingsFormResult result = dialogs_.runSettingsForm(form, [](MenuAction) {});

    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    QCOMPARE(result.button, 2);
    QCOMPARE(headline, form.alert.headline);
    QCOMPARE(informative, form.alert.body);
    QCOMPARE(dialogButtons, form.alert.buttons);
    std::vector<std::pair<SettingsElement::Kind, QString>> expected;
    for (const SettingsElement& e : form.elements) {
        expected.emplace_back(e.kind, e.text);
    }
    QCOMPARE(shown, expected);
}

void QtDialogsTest::settingsFormButtons_data() {
    QTest::addColumn<QString>("press");  // a button title, or empty for Escape
    QTest::addColumn<int>("button");
    QTest::newRow("save") << "保存並刷新" << 0;
    QTest::newRow("open .env") << "打開 .env" << 1;
    QTest::newRow("cancel") << "取消" << 2;
    QTest::newRow("escape") << "" << -1;
}

// The form button opens a window on top and the settings stay open with their edits; then one
// of the three buttons closes the dialog and the edited texts come back by key, untrimmed.
void QtDialogsTest::settingsFormButtons() {
    QFETCH(QString, press);
    QFETCH(int, button);
    std::vector<MenuAction> actions;
    bool openUnderNested = false;
    bool nestedShown = false;
    QWidget* settings = nullptr;

    onNextModal([&](QWidget* dialog) {
        settings = dialog;
        const auto rows = dialog->findChildren<QWidget*>(QStringLiteral("row"));
        for (QWidget* row : rows) {
            if (row->findChild<QLabel*>()->text() == QStringLiteral("手機 App Token")) {
                QLineEdit* field = row->findChild<QLineEdit*>();
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QStringLiteral("  new-token  "));
            }
        }
        dialog->findChild<QPushButton*>(QStringLiteral("formButton"))->click();
        if (press.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            buttonTitled(dialog, press)->click();
        }
    });
    const SettingsFormResult result = dialogs_.runSettingsForm(settingsForm(), [&](MenuAction a) {
        actions.push_back(a);
        onNextModal(
            [&](QWidget* nested) {
                nestedShown = nested != settings;
                buttonTitled(nested, QStringLiteral("好"))->click();
            },
            settings);
        dialogs_.runAlert({QStringLiteral("手機配對 QR"),
                           QString(),
                           AlertStyle::informational,
                           {QStringLiteral("好")}});
        openUnderNested = settings && settings->isVisible();
    });

    QCOMPARE(actions, std::vector<MenuAction>{MenuAction::showPairingQR});
    QVERIFY(nestedShown);
    QVERIFY(openUnderNested);
    QCOMPARE(result.button, button);
    const std::map<QString, QString> expected{
        {QStringLiteral("LUMAPAD_PUBLIC_API_URL"), settingsForm().elements[4].field.text},
        {QStringLiteral("LUMAPAD_APP_API_TOKEN"), QStringLiteral("  new-token  ")},
        {QStringLiteral("LUMAPAD_MAC_SERVICE_TOKEN"), QString()},
        {QStringLiteral("LUMAPAD_PROJECT_ROOT"), QStringLiteral("/home/user")},
        {QStringLiteral("OPENAI_API_KEY"), QString()},
    };
    QCOMPARE(result.fieldTexts, expected);
}

void QtDialogsTest::longFieldTextIsShortenedInTheMiddleUntilEdited() {
    const QString url =
        QStringLiteral("https://lumapad.example/a/very/long/path/that/cannot/fit/ending-here");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* field = new MiddleElidingLineEdit(url);
    field->setFixedWidth(200);
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other->setFocus();

    const QString shown = field->shownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(QStringLiteral("https://")));
    QVERIFY(shown.endsWith(QStringLiteral("here")));
    QCOMPARE(field->text(), url);

    field->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 60000);
    QCOMPARE(field->shownText(), url);

    auto* secret = new MiddleElidingLineEdit(url);
    secret->setEchoMode(QLineEdit::Password);
    QCOMPARE(secret->shownText(), url);
    delete secret;
}

void QtDialogsTest::pairingWindowShowsTheCodeAndTheAddress_data() {
    QTest::addColumn<QList<int>>("sides");  // the bitmaps' pixel widths
    QTest::addColumn<QString>("label");
    const QString longUrl = QStringLiteral(
        "API URL：https://relay.lumapad.example/with/a/path/much/too/long/for/one/line/end");
    QTest::newRow("1x and 2x bitmaps, long address") << QList<int>{260, 520} << longUrl;
    // 2 px modules enlarged 10 or 20 times: smoothing would leave grey edges.
    QTest::newRow("small bitmap enlarged without smoothing")
        << QList<int>{26} << QStringLiteral("API URL：https://lumapad.example");
}

void QtDialogsTest::pairingWindowShowsTheCodeAndTheAddress() {
    QFETCH(QList<int>, sides);
    QFETCH(QString, label);
    PairingWindowSpec spec;
    spec.alert = {
        QStringLiteral("手機配對 QR"),
        QStringLiteral("用 iPhone 系統相機掃描，下方 Lumapad 會自動填入 API URL 與 Token。"),
        AlertStyle::informational,
        {QStringLiteral("好")}};
    // Each representation has its own dark colour, to tell which one was drawn.
    const QColor darks[] = {QColor(0, 0, 0), QColor(0, 0, 128)};
    for (int i = 0; i < sides.size(); ++i) {
        spec.qrImage.bitmaps.push_back(modules(sides[i], darks[i]));
    }
    spec.qrImage.pointSize = QSizeF(260, 260);
    spec.label = label;

    QSize containerSize, imageSize;
    QPoint imageAt;
    QImage drawn;
    qreal ratio = 0;
    QString labelText, headline;
    QStringList buttons;
    int labelWidth = 0;
    int labelPixels = 0;
    Qt::Alignment labelAlignment;
    onNextModal([&](QWidget* dialog) {
        headline = dialog->findChild<QLabel*>(QStringLiteral("alertHeadline"))->text();
        buttons = buttonsLeftToRight(dialog);
        auto* container = dialog->findChild<PairingView*>(QStringLiteral("pairingContainer"));
        if (container) {
            containerSize = container->size();
            imageSize = container->imageView()->size();
            imageAt = container->imageView()->pos();
            ratio = container->devicePixelRatioF();
            drawn = container->imageView()->grab().toImage();
            labelText = container->label()->text();
            labelWidth = container->label()->width();
            labelPixels = container->label()->font().pixelSize();
            labelAlignment = container->label()->alignment();
        }
        buttonTitled(dialog, QStringLiteral("好"))->click();
    });
    dialogs_.runPairingWindow(spec);

    QCOMPARE(headline, spec.alert.headline);
    QCOMPARE(buttons, QStringList{QStringLiteral("好")});
    QCOMPARE(containerSize, QSize(300, 315));
    QCOMPARE(imageSize, QSize(260, 260));
    QCOMPARE(imageAt, QPoint(20, 8));

    // Drawn at the screen's density from the bitmap that has the pixels for it.
    QCOMPARE(drawn.size(), QSize(260, 260) * ratio);
    const int chosen = sides.size() == 2 && ratio > 1 ? 1 : 0;
    const QColor dark = darks[chosen];
    const qreal module = drawn.width() / 13.0;
    int stray = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            if (c != dark && c != QColor(Qt::white)) {
                ++stray;
            }
        }
    }
    QCOMPARE(stray, 0);
    for (int r = 0; r < 13; ++r) {
        for (int c = 0; c < 13; ++c) {
            const QColor centre =
                drawn.pixelColor(int((c + 0.5) * module), int((r + 0.5) * module));
            QCOMPARE(centre == dark, darkModule(r, c));
        }
    }

    QCOMPARE(labelWidth, 290);
    QCOMPARE(labelPixels, 11);
    QVERIFY(labelAlignment & Qt::AlignHCenter);
    QFont font;
    font.setPixelSize(11);
    QVERIFY(QFontMetrics(font).horizontalAdvance(labelText) <= 290);
    if (QFontMetrics(font).horizontalAdvance(label) > 290) {
        QVERIFY2(labelText.contains(QChar(0x2026)), qPrintable(labelText));
        QVERIFY(labelText.startsWith(QStringLiteral("API URL：https://")));
        QVERIFY(labelText.endsWith(QStringLiteral("end")));
    } else {
        QCOMPARE(labelText, label);
    }
}

void QtDialogsTest::windowsAreNamedAfterTheirHeadline() {
    // What the window manager's title bar and a screen reader call each window, whatever kind
    // of window shows it; the settings open in their first field, the QR code is a described
    // picture.
    struct Seen {
        QString title, accessibleName, focusedText, imageName;
        QAccessible::Role imageRole = QAccessible::NoRole;
    };
    auto read = [](QWidget* window) {
        Seen seen{window->windowTitle(), window->accessibleName(), {}, {}};
        if (auto* field = qobject_cast<QLineEdit*>(window->focusWidget())) {
            seen.focusedText = field->text();
        }
        if (auto* image = window->findChild<QWidget*>(QStringLiteral("pairingImage"))) {
            seen.imageName = image->accessibleName();
            seen.imageRole = QAccessible::queryAccessibleInterface(image)->role();
        }
        window->close();
        return seen;
    };
    Seen seen;
    onNextModal([&](QWidget* window) { seen = read(window); });
    dialogs_.runAlert({QStringLiteral("目前狀態"),
                       QStringLiteral("🟢 ok"),
                       AlertStyle::informational,
                       {QStringLiteral("好")}});
    QCOMPARE(seen.title, QStringLiteral("目前狀態"));
    QCOMPARE(seen.accessibleName, QStringLiteral("目前狀態"));

    onNextModal([&](QWidget* window) { seen = read(window); });
    dialogs_.runAlert({QStringLiteral("目前狀態"),
                       QString(2000, u'x'),
                       AlertStyle::informational,
                       {QStringLiteral("好")}});
    QCOMPARE(seen.accessibleName, QStringLiteral("目前狀態"));

    const SettingsForm form = settingsForm();
    onNextModal([&](QWidget* window) { seen = read(window); });
    dialogs_.runSettingsForm(form, [](MenuAction) {});
    QCOMPARE(seen.title, form.alert.headline);
    QCOMPARE(seen.accessibleName, form.alert.headline);
    QCOMPARE(seen.focusedText, form.elements[4].field.text);

    PairingWindowSpec pairing;
    pairing.alert = {QStringLiteral("手機配對 QR"),
                     QString(),
                     AlertStyle::informational,
                     {QStringLiteral("好")}};
    pairing.label = QStringLiteral("API URL：https://relay.example");
    pairing.imageDescription = QStringLiteral("配對 QR 碼：連線到 https://relay.example");
    onNextModal([&](QWidget* window) { seen = read(window); });
    dialogs_.runPairingWindow(pairing);
    QCOMPARE(seen.accessibleName, QStringLiteral("手機配對 QR"));
    QCOMPARE(seen.imageName, pairing.imageDescription);
    QCOMPARE(seen.imageRole, QAccessible::Graphic);
}

void QtDialogsTest::textFieldsSpeakTheDesktopsLanguage() {
    // Qt's own texts in a settings field's context menu: Chinese from Qt's catalog under a
    // Chinese locale (this test runs again under zh_TW.UTF-8), Qt's English otherwise.
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    const QString undo =
        menu->actions().value(0) ? menu->actions().first()->text().section(u'\t', 0, 0) : QString();
    const bool chinese = !chooseTranslations(languageEnvironmentOfProcess()).qtCatalog.isEmpty();
    QCOMPARE(undo, chinese ? QStringLiteral("復原(&U)") : QStringLiteral("&Undo"));
}

void QtDialogsTest::folderChooserGivesTheFolderTypedInIt_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("a folder typed and chosen") << true;
    QTest::newRow("cancelled") << false;
}

void QtDialogsTest::folderChooserGivesTheFolderTypedInIt() {
    QFETCH(bool, accept);
    QTemporaryDir home;
    const QString backend = home.filePath(QStringLiteral("src/lumapad"));
    QVERIFY(QDir().mkpath(backend));
    struct Seen {
        QString title, accessibleName, folder, acceptText;
        bool foldersOnly = false;
    } seen;
    onNextModal([&](QWidget* window) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        QVERIFY(dialog);
        seen = {dialog->windowTitle(), dialog->accessibleName(), dialog->directory().path(),
                dialog->labelText(QFileDialog::Accept),
                dialog->fileMode() == QFileDialog::Directory &&
                    dialog->testOption(QFileDialog::ShowDirsOnly)};
        // As a person does in Qt's dialog: the folder's path into the name field, then the
        // accept button.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // Typed where the keyboard is: a field without focus is rewritten with the list's
        // selection as it follows what is typed.
        // (activateWindow: QApplication::setActiveWindow is deprecated from Qt 6.5 on.)
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        name->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(name, backend);
        QCOMPARE(name->text(), backend);
        if (!accept) {
            dialog->reject();
            return;
        }
        QPushButton* choose = buttonTitled(dialog, QStringLiteral("選擇"));
        QVERIFY(choose);
        QTest::mouseClick(choose, Qt::LeftButton);
    });
    const std::optional<QString> chosen = dialogs_.chooseFolder(
        {QStringLiteral("選擇後端資料夾"), home.path(), QStringLiteral("選擇")});
    QCOMPARE(seen.title, QStringLiteral("選擇後端資料夾"));
    QCOMPARE(seen.accessibleName, QStringLiteral("選擇後端資料夾"));
    QCOMPARE(seen.folder, home.path());
    QCOMPARE(seen.acceptText, QStringLiteral("選擇"));
    QVERIFY(seen.foldersOnly);
    QCOMPARE(chosen, accept ? std::optional(backend) : std::nullopt);
}

QTEST_MAIN(QtDialogsTest)
#include "tst_qtdialogs.moc"
