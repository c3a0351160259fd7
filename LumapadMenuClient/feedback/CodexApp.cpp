#include "feedback/CodexApp.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <set>

#include "base/AtomicFile.h"
#include "ports/SystemInfo.h"

namespace lumapad {

namespace {

// A desktop entry is a few kilobytes; a larger file under that name is not read.
constexpr qint64 kEntryLimit = 256 * 1024;

const QStringList kProgramNames = {QStringLiteral("codex-app"), QStringLiteral("codex-desktop")};

QStringList absoluteFolders(const QString& list) {
    QStringList folders;
    for (const QString& folder : list.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (folder.startsWith(QLatin1Char('/'))) {
            folders.append(QDir::cleanPath(folder));
        }
    }
    return folders;
}

// The string escapes of a desktop entry value: \s \n \t \r \\.
QString unescapedValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
            case u's':
                out += QLatin1Char(' ');
                break;
            case u'n':
                out += QLatin1Char('\n');
                break;
            case u't':
                out += QLatin1Char('\t');
                break;
            case u'r':
                out += QLatin1Char('\r');
                break;
            default:
                out += next;  // "\\" and anything else: the character itself
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group, unlocalized ones only, first definition wins.
QMap<QString, QString> desktopEntryKeys(const QString& text) {
    QMap<QString, QString> keys;
    bool inGroup = false;
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || line.startsWith(u'#') || equals <= 0) {
            continue;
        }
        const QString key = line.first(equals).trimmed().toString();
        if (!keys.contains(key)) {
            keys.insert(key, unescapedValue(line.sliced(equals + 1).trimmed().toString()));
        }
    }
    return keys;
}

bool isProgramFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool programFound(const QString& name, const QStringList& folders) {
    if (name.contains(QLatin1Char('/'))) {
        return name.startsWith(QLatin1Char('/')) && isProgramFile(name);
    }
    for (const QString& folder : folders) {
        if (isProgramFile(folder + QLatin1Char('/') + name)) {
            return true;
        }
    }
    return false;
}

std::optional<CodexApp> codexEntryAt(const QString& path, const CodexAppPlaces& places) {
    QByteArray bytes;
    int error = 0;
    if (readWholeFile(path, &bytes, &error, kEntryLimit) != FileReadOutcome::read) {
        return std::nullopt;
    }
    const QMap<QString, QString> keys = desktopEntryKeys(QString::fromUtf8(bytes));
    const QString name = keys.value(QStringLiteral("Name")).trimmed();
    const bool isCodex = name.compare(QLatin1String("Codex"), Qt::CaseInsensitive) == 0 ||
                         name.compare(QLatin1String("Codex App"), Qt::CaseInsensitive) == 0;
    if (!isCodex || keys.value(QStringLiteral("Type")) != QLatin1String("Application") ||
        keys.value(QStringLiteral("Hidden")) == QLatin1String("true")) {
        return std::nullopt;
    }
    const QString tryExec = keys.value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty() && !programFound(tryExec, places.programFolders)) {
        return std::nullopt;  // installed once, removed since
    }
    const std::optional<QStringList> command = desktopExecArguments(
        keys.value(QStringLiteral("Exec")), name, keys.value(QStringLiteral("Icon")), path);
    if (!command) {
        return std::nullopt;
    }
    return CodexApp{CodexApp::Kind::desktopEntry, path, *command,
                    keys.value(QStringLiteral("Path"))};
}

}  // namespace

CodexAppPlaces codexAppPlaces(const SystemInfo& system) {
    CodexAppPlaces places;
    QStringList data = absoluteFolders(
        system.environmentValue(QStringLiteral("XDG_DATA_HOME")).value_or(QString()));
    if (data.isEmpty()) {
        data.append(system.homeDirectory() + QStringLiteral("/.local/share"));
    }
    QStringList shared = absoluteFolders(
        system.environmentValue(QStringLiteral("XDG_DATA_DIRS")).value_or(QString()));
    if (shared.isEmpty()) {
        shared = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    for (const QString& folder : data.first(1) + shared) {
        places.applicationFolders.append(folder + QStringLiteral("/applications"));
    }
    places.programFolders =
        absoluteFolders(system.environmentValue(QStringLiteral("PATH")).value_or(QString()));
    return places;
}

std::optional<CodexApp> findCodexApp(const CodexAppPlaces& places) {
    std::set<QString> seen;  // desktop file ids already decided by an earlier folder
    for (const QString& folder : places.applicationFolders) {
        const QStringList names = QDir(folder).entryList({QStringLiteral("*.desktop")},
                                                         QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& name : names) {
            if (!name.contains(QLatin1String("codex"), Qt::CaseInsensitive) ||
                !seen.insert(name).second) {
                continue;
            }
            if (std::optional<CodexApp> app =
                    codexEntryAt(folder + QLatin1Char('/') + name, places)) {
                return app;
            }
        }
    }
    for (const QString& folder : places.programFolders) {
        for (const QString& name : kProgramNames) {
            const QString path = folder + QLatin1Char('/') + name;
            if (isProgramFile(path)) {
                return CodexApp{CodexApp::Kind::program, path, {path}, QString()};
            }
        }
    }
    return std::nullopt;
}

std::optional<QStringList> desktopExecArguments(const QString& exec, const QString& name,
                                                const QString& icon, const QString& entryPath) {
    // Split by the quoting rule: blanks separate arguments outside double quotes; inside them a
    // backslash escapes '"', '`', '$' and '\'.
    struct Argument {
        QString text;
        bool quoted = false;
    };
    std::vector<Argument> arguments;
    Argument current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current.text += exec.at(++i);
            } else {
                current.text += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (started) {
                arguments.push_back(current);
                current = {};
                started = false;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            started = true;
            current.quoted = true;
        } else {
            current.text += c;
            started = true;
        }
    }
    if (inQuotes) {
        return std::nullopt;
    }
    if (started) {
        arguments.push_back(current);
    }

    QStringList command;
    for (const Argument& argument : arguments) {
        // A field code that stands alone may expand to no argument (%f, %U) or two (%i).
        const QString& text = argument.text;
        if (!argument.quoted && text.size() == 2 && text.startsWith(QLatin1Char('%'))) {
            const QChar code = text.at(1);
            if (QStringLiteral("fFuUdDnNvm").contains(code)) {
                continue;
            }
            if (code == QLatin1Char('i')) {
                if (!icon.isEmpty()) {
                    command << QStringLiteral("--icon") << icon;
                }
                continue;
            }
        }
        QString expanded;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) != QLatin1Char('%')) {
                expanded += text.at(i);
                continue;
            }
            if (i + 1 == text.size()) {
                return std::nullopt;
            }
            const QChar code = text.at(++i);
            if (code == QLatin1Char('%')) {
                expanded += QLatin1Char('%');
            } else if (code == QLatin1Char('c')) {
                expanded += name;
            } else if (code == QLatin1Char('k')) {
                expanded += entryPath;
            } else if (QStringLiteral("fFuUdDnNvmi").contains(code)) {
                // nothing to put in: no file is opened, and %i needs an argument of its own
            } else {
                return std::nullopt;
            }
        }
        command << expanded;
    }
    if (command.isEmpty() || command.constFirst().isEmpty()) {
        return std::nullopt;
    }
    return command;
}

}  // namespace lumapad
