// Linked into every test executable: when its application object is made, the translations are
// installed from the environment exactly as the program installs them (the catalogs come from
// this build), so a test run with LANGUAGE=en or LC_ALL=zh_TW.UTF-8 sees what a user with that
// desktop sees.

#include <QCoreApplication>
#include <QFileInfo>

#include "app/Translations.h"

namespace {

void installDesktopLanguage() {
    lumapad::installTranslations(
        lumapad::chooseTranslations(lumapad::languageEnvironmentOfProcess()),
        [](const QString& catalog) -> std::optional<QString> {
            const QString file =
                QStringLiteral(LUMAPAD_BINARY_DIR "/LumapadMenuClient/resources/") + catalog +
                QStringLiteral(".qm");
            if (!QFileInfo(file).isFile()) {
                return std::nullopt;
            }
            return file;
        });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installDesktopLanguage)
