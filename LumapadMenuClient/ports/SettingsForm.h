#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "ports/Alert.h"
#include "ports/Menu.h"

namespace lumapad {

// The settings dialog as a value: an alert with a scrolling form as its accessory. The adapter
// renders each element with the fonts, colours and widths its kind fixes:
//   sectionLabel  system font 12 pt semibold, primary label colour, 500 pt wide
//   row           title label 12 pt medium, secondary colour, above the field (500 pt wide),
//                 vertical stack with leading alignment and 4 pt spacing
//   field         single line, long text truncated in the middle; secure fields hide characters
//   hint          system font 11 pt, secondary colour, word wrap, at most `lines` lines, 500 pt
//   button        rounded push button, large control size, 220 pt wide; pressing it runs
//                 `action` on the delegate without closing the dialog
// The elements are stacked vertically, leading aligned, 10 pt apart, with insets 10/12/10/12, in
// a 540 pt wide document view inside a 560 x 560 pt scroll view (vertical scroller always shown,
// no horizontal scroller, no border, no background).
struct SettingsField {
    QString key;  // the .env key this field edits
    bool secure = false;
    QString text;
    QString placeholder;
    bool operator==(const SettingsField&) const = default;
};

struct SettingsElement {
    enum class Kind { sectionLabel, hint, button, row };
    Kind kind = Kind::sectionLabel;
    QString text;                          // label text, hint text, button title or row title
    int lines = 2;                         // hints: the most lines shown
    MenuAction action = MenuAction::none;  // buttons
    SettingsField field;                   // rows
    bool operator==(const SettingsElement&) const = default;
};

struct SettingsForm {
    AlertSpec alert;  // headline, informative text, style and the three buttons in order
    std::vector<SettingsElement> elements;
};

struct SettingsFormResult {
    int button = -1;  // index into alert.buttons, -1 when the dialog was closed otherwise
    std::map<QString, QString> fieldTexts;  // key -> the field's text as edited, untrimmed
};

}  // namespace lumapad
