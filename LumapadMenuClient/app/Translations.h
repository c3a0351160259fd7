#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace lumapad {

// The variables that say which language the desktop wants its messages in.
struct LanguageEnvironment {
    QString language;    // LANGUAGE: a colon-separated list of preferences
    QString lcAll;       // LC_ALL
    QString lcMessages;  // LC_MESSAGES
    QString lang;        // LANG
};

LanguageEnvironment languageEnvironmentOfProcess();

// The catalogs to load: the program's own (its texts are written in Traditional Chinese, so only
// another language needs one) and Qt's own texts (the text fields' context menu), each empty when
// none is wanted.
struct TranslationChoice {
    QString programCatalog;  // "LumapadMenuClient_en"
    QString qtCatalog;       // "qtbase_zh_TW", "qtbase_zh_CN"
    bool operator==(const TranslationChoice&) const = default;
};

// Reads the variables as glibc's gettext does: the locale of messages is LC_ALL, else
// LC_MESSAGES, else LANG; LANGUAGE's list comes before it unless that locale is "C" or "POSIX"
// (C.UTF-8 does not count as "C"). The first entry whose language the program has decides:
// English ("en", "en_GB.UTF-8", …) loads the English catalog, Chinese keeps the program's own
// texts and loads Qt's Chinese (Simplified for zh_CN, zh_SG and zh_Hans, else Traditional).
// Any other language, and none, keeps the program's own texts and Qt's English.
TranslationChoice chooseTranslations(const LanguageEnvironment& environment);

// Installs the chosen catalogs on the running application, which owns them from then on. A
// catalog of ours is looked up by `findProgramCatalog` (its file, from the catalog's name); Qt's
// come from Qt's translations folder. A catalog that is missing or unreadable is left out: the
// texts stay the program's own.
void installTranslations(
    const TranslationChoice& choice,
    const std::function<std::optional<QString>(const QString& catalog)>& findProgramCatalog);

}  // namespace lumapad
