// Which catalogs the desktop's language variables ask for, read as glibc's gettext reads them.
#include <QtTest>

#include "app/Translations.h"

using namespace lumapad;

// Checks chooseTranslations, which maps four language variables to two catalog names, one for the
// program's own texts and one for Qt's. Each row gives LANGUAGE, LC_ALL, LC_MESSAGES and LANG in
// that order, followed by the expected pair. The values are handed over as arguments, so the
// result does not depend on the desktop the test runs on.
Q_DECLARE_METATYPE(lumapad::TranslationChoice)

class TranslationsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void theLanguageComesFromTheVariablesInGlibcsOrder_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<TranslationChoice>("expected");
        // A default choice names no catalog: the program shows the texts written in its source,
        // which are Traditional Chinese. English therefore needs the program's catalog, while
        // Traditional Chinese needs just Qt's. Simplified Chinese has no program catalog and also
        // gets Qt's alone.
        const TranslationChoice own;
        const TranslationChoice english{QStringLiteral("LumapadMenuClient_en"), QString()};
        const TranslationChoice traditional{QString(), QStringLiteral("qtbase_zh_TW")};
        const TranslationChoice simplified{QString(), QStringLiteral("qtbase_zh_CN")};
        auto row = [](const char* name, const char* language, const char* lcAll,
                      const char* lcMessages, const char* lang, const TranslationChoice& choice) {
            QTest::newRow(name) << QString::fromUtf8(language) << QString::fromUtf8(lcAll)
                                << QString::fromUtf8(lcMessages) << QString::fromUtf8(lang)
                                << choice;
        };
        row("nothing set is the C locale", "", "", "", "", own);
        row("C and C.UTF-8 keep the program's texts", "", "C.UTF-8", "", "C", own);
        row("English desktop", "", "", "", "en_US.UTF-8", english);
        row("English without territory", "", "", "", "en", english);
        // The whole language code is compared, not its first letter: eo is Esperanto.
        row("a language that only starts with e is not English", "", "", "", "eo.UTF-8", own);
        row("Traditional Chinese desktop", "", "", "", "zh_TW.UTF-8", traditional);
        // Hong Kong writes Traditional Chinese, so it shares the zh_TW catalog.
        row("Hong Kong reads Traditional", "", "", "", "zh_HK.UTF-8", traditional);
        row("Simplified Chinese desktop gets Qt's Simplified texts", "", "", "", "zh_CN.UTF-8",
            simplified);
        // The script decides without a territory, and LANGUAGE beats the English LANG.
        row("script subtag Hans", "zh_Hans", "", "", "en_US.UTF-8", simplified);
        row("a language the program lacks keeps its own texts", "", "", "", "de_DE.UTF-8", own);
        row("LC_ALL wins over LC_MESSAGES and LANG", "", "en_GB.UTF-8", "zh_TW.UTF-8",
            "zh_TW.UTF-8", english);
        row("LC_MESSAGES wins over LANG", "", "", "en_US.UTF-8", "zh_TW.UTF-8", english);
        row("LANGUAGE wins over LC_ALL", "en", "zh_TW.UTF-8", "", "", english);
        // This row and the next differ just in the codeset. Plain C switches LANGUAGE off, as in
        // gettext, but C.UTF-8 does not count as plain C.
        row("LANGUAGE counts under C.UTF-8", "en", "C.UTF-8", "", "", english);
        row("LANGUAGE is ignored under C", "en", "C", "", "", own);
        row("LANGUAGE is ignored under POSIX", "en", "", "", "POSIX", own);
        row("LANGUAGE is ignored with no locale at all", "en", "", "", "", own);
        // de and fr are passed over, en_GB matches as English, and zh_TW is not reached.
        row("first language the program has wins", "de:fr:en_GB:zh_TW", "", "", "de_DE.UTF-8",
            english);
        row("Chinese before English in LANGUAGE", "zh_TW:en", "", "", "en_US.UTF-8", traditional);
        // When LANGUAGE holds no known language, the search goes on with the locale, here en_US.
        row("no language of LANGUAGE known: the locale decides", "de:fr", "", "", "en_US.UTF-8",
            english);
        row("empty entries of LANGUAGE are skipped", "::en", "", "", "de_DE.UTF-8", english);
    }

    void theLanguageComesFromTheVariablesInGlibcsOrder() {
        QFETCH(QString, language);
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(TranslationChoice, expected);
        const TranslationChoice chosen = chooseTranslations({language, lcAll, lcMessages, lang});
        // Comparing the two names separately makes a failure say which catalog was wrong.
        QCOMPARE(chosen.programCatalog, expected.programCatalog);
        QCOMPARE(chosen.qtCatalog, expected.qtCatalog);
    }
};

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
