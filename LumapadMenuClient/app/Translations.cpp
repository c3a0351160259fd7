#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace lumapad {

namespace {

// "en_US.UTF-8@euro" → "en"; "zh_TW" → "zh".
QString languageOf(const QString& entry) {
    qsizetype end = 0;
    while (end < entry.size() && entry.at(end) != u'_' && entry.at(end) != u'.' &&
           entry.at(end) != u'@' && entry.at(end) != u'-') {
        ++end;
    }
    return entry.left(end).toLower();
}

bool isSimplifiedChinese(const QString& entry) {
    const QString lower = entry.toLower();
    return lower.startsWith(u"zh_cn") || lower.startsWith(u"zh_sg") || lower.startsWith(u"zh-cn") ||
           lower.contains(u"hans");
}

void install(const QString& file, const QString& directory) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    auto* translator = new QTranslator(application);
    if (!translator->load(file, directory) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
    }
}

}  // namespace

LanguageEnvironment languageEnvironmentOfProcess() {
    return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
            qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG")};
}

TranslationChoice chooseTranslations(const LanguageEnvironment& environment) {
    QString locale = environment.lcAll;
    if (locale.isEmpty()) {
        locale = environment.lcMessages;
    }
    if (locale.isEmpty()) {
        locale = environment.lang;
    }
    QStringList wanted;
    // glibc leaves LANGUAGE aside in the "C" locale, where programs print POSIX's texts.
    if (!locale.isEmpty() && locale != u"C" && locale != u"POSIX") {
        wanted = environment.language.split(u':', Qt::SkipEmptyParts);
    }
    wanted.append(locale);
    for (const QString& entry : wanted) {
        const QString language = languageOf(entry);
        if (language == u"en") {
            return {QStringLiteral("LumapadMenuClient_en"), QString()};
        }
        if (language == u"zh") {
            return {QString(), isSimplifiedChinese(entry) ? QStringLiteral("qtbase_zh_CN")
                                                          : QStringLiteral("qtbase_zh_TW")};
        }
    }
    return {};
}

void installTranslations(
    const TranslationChoice& choice,
    const std::function<std::optional<QString>(const QString& catalog)>& findProgramCatalog) {
    if (!choice.qtCatalog.isEmpty()) {
        install(choice.qtCatalog, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    if (!choice.programCatalog.isEmpty()) {
        if (const std::optional<QString> file = findProgramCatalog(choice.programCatalog)) {
            install(*file, QString());
        }
    }
}

}  // namespace lumapad
