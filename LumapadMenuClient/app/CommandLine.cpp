#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <iterator>

#ifndef LUMAPAD_VERSION
#error "LUMAPAD_VERSION comes from the project version in the root CMakeLists.txt"
#endif

namespace lumapad {

namespace {

const QString kProgramName = QStringLiteral("LumapadMenuClient");

// The options QGuiApplication, QApplication and the xcb platform plugin read from the command
// line and remove from it. They are let through so that `LumapadMenuClient -platform xcb` keeps
// working (X11 through Xwayland in a Wayland session, for example). Qt spells them with one
// dash and accepts two; the parser below reads "-platform" as one word for the same reason.
const char* const kQtOptionsWithValue[] = {
    "platform",      "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",       "geometry",           "name",          "title",  "visual",
    "qmljsdebugger",
};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "testability"};

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QCoreApplication::translate("CommandLine", "顯示這份說明後結束")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QCoreApplication::translate("CommandLine", "顯示版本與授權後結束")};
};

QString programName(const QStringList& arguments) {
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    return name.isEmpty() ? kProgramName : name;
}

QString usageLine(const QString& program) {
    return QCoreApplication::translate("CommandLine", "用法：%1 [選項]\n").arg(program);
}

QString helpText(const QString& program, const Options& options) {
    QString text = usageLine(program);
    text += QCoreApplication::translate(
        "CommandLine",
        "在系統匣顯示並維持 Lumapad 行動橋接的連線：定時檢查後端，網路變動時\n"
        "重新連線，編輯 .env 的連線設定，並顯示手機配對 QR。\n\n");
    text += QCoreApplication::translate("CommandLine", "選項：\n");
    for (const QCommandLineOption* option : {&options.help, &options.version}) {
        const QStringList names = option->names();
        const QString spelled =
            QStringLiteral("-%1, --%2").arg(names.first(), names.last()).leftJustified(15);
        text += QStringLiteral("  ") + spelled + option->description() + QLatin1Char('\n');
    }
    text += QCoreApplication::translate(
        "CommandLine",
        "\nQt 的標準選項（例如 -platform xcb、-display :1）交由 Qt 處理。\n\n"
        "不帶選項執行時，程式在系統匣中啟動；每位使用者同時只執行一份。\n\n"
        "環境變數：\n"
        "  LUMAPAD_REPO_PATH  後端儲存庫的資料夾。未設定時，程式位於某個 dist 資料夾中\n"
        "                     就用它的上一層，否則用上次找到後端（.venv/bin/activate）\n"
        "                     或在菜單「選擇後端資料夾…」選擇的資料夾，再否則用目前的\n"
        "                     工作目錄。開機自動啟動的項目會以這個變數帶上資料夾。\n\n"
        "詳見 man LumapadMenuClient。\n");
    return text;
}

QString versionText() {
    return QStringLiteral("%1 " LUMAPAD_VERSION
                          "\n"
                          "Copyright (c) 2026 The Lumapad Menu Client authors\n")
               .arg(kProgramName) +
           QCoreApplication::translate(
               "CommandLine",
               "授權：MIT 授權條款 <https://opensource.org/licenses/MIT>\n"
               "這是自由軟體：您可以自由修改與散布。在法律允許的範圍內，不提供任何擔保。\n");
}

// How the user wrote the option `name` that the parser did not accept: the first argument
// that spells it ("-x", "--xyz", "--xyz=1"), else the name with two dashes.
QString spelling(const QStringList& arguments, const QString& name) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString word = arguments.at(i).section(QLatin1Char('='), 0, 0);
        if (word == QLatin1String("--")) {
            break;
        }
        if (word.startsWith(QLatin1Char('-'))) {
            const QString bare = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
            if (bare == name) {
                return word;
            }
        }
    }
    return QStringLiteral("--") + name;
}

// The one-line reason why the parser refused `arguments`.
QString parseError(const QCommandLineParser& parser, const QStringList& arguments,
                   const Options& options) {
    if (!parser.unknownOptionNames().isEmpty()) {
        return QCoreApplication::translate("CommandLine", "無法辨識的選項「%1」")
            .arg(spelling(arguments, parser.unknownOptionNames().first()));
    }
    // The parser's other refusals: a value given to an option that takes none ("--help=1"), or
    // an option that takes one given last.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        if (word == QLatin1String("--")) {
            break;
        }
        const QString name = word.section(QLatin1Char('='), 0, 0);
        const QString bare = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
        if (word.contains(QLatin1Char('=')) && name.startsWith(QLatin1Char('-')) &&
            (options.help.names().contains(bare) || options.version.names().contains(bare) ||
             std::find(std::begin(kQtFlags), std::end(kQtFlags), bare) != std::end(kQtFlags))) {
            return QCoreApplication::translate("CommandLine", "選項「%1」不接受值").arg(name);
        }
    }
    return QCoreApplication::translate("CommandLine", "選項「%1」需要一個值").arg(arguments.last());
}

}  // namespace

std::optional<int> answerCommandLine(const QStringList& arguments, QTextStream& out,
                                     QTextStream& err) {
    if (arguments.size() <= 1) {
        return std::nullopt;
    }
    const Options options;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(options.help);
    parser.addOption(options.version);
    for (const char* name : kQtOptionsWithValue) {
        QCommandLineOption qt{QString::fromLatin1(name), QString(), QStringLiteral("value")};
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption qt{QString::fromLatin1(name)};
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }

    const QString program = programName(arguments);
    auto refuse = [&](const QString& reason) {
        err << QCoreApplication::translate("CommandLine", "%1：%2").arg(program, reason)
            << QLatin1Char('\n') << usageLine(program)
            << QCoreApplication::translate("CommandLine", "請執行「%1 --help」查看說明。\n")
                   .arg(program);
        err.flush();
        return 2;
    };
    if (!parser.parse(arguments)) {
        return refuse(parseError(parser, arguments, options));
    }
    if (parser.isSet(options.help)) {
        out << helpText(program, options);
        out.flush();
        return 0;
    }
    if (parser.isSet(options.version)) {
        out << versionText();
        out.flush();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(QCoreApplication::translate("CommandLine", "多餘的參數「%1」")
                          .arg(parser.positionalArguments().first()));
    }
    return std::nullopt;
}

std::optional<int> answerCommandLine(int argc, char** argv) {
    // The usual start (no arguments, as the menu entry and the login start it) reads nothing.
    if (argc <= 1) {
        return std::nullopt;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return answerCommandLine(arguments, out, err);
}

}  // namespace lumapad
