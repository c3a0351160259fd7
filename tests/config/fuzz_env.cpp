// Fuzz target: saving values into any .env keeps every other line, and reads back.
//
// Input: <file text> [NUL <spec>], split at the last NUL byte (without one, all of it is the text
// and nothing is saved). <spec> is a flags byte followed by pairs separated by LF, each
// "key=value" split at its first "=". A key that is a single digit 0 to 4 stands for one of the
// five keys of the settings window; any other key keeps only the ASCII bytes a key may hold (no
// NUL, "=", blank, tab or line break) and is dropped when nothing is left. Values are UTF-8
// (invalid bytes become U+FFFD) with their line-break characters removed, unless flag bit 3 keeps
// them. At most eight pairs.
//
// Flag bits 0-1: 0 = the text rules on the text; 1 = the text rules with no starting text;
// 2 = also a save into an existing .env that holds the text; 3 = also a save without .env, the
// text being the template's (bit 2: no template either).
//
// The property. The starting text (a file's after its leading UTF-8 byte order mark, which the
// file keeps) is cut into lines at every line-break character (LF, VT, FF, CR, NEL, U+2028,
// U+2029), a CR LF pair being one line end; an empty text has no lines. The saved text is:
//  1. every line, in order: a line whose text before its first "=" is a saved key K becomes "K="
//     and the value; every other line is byte-identical;
//  2. after each line but the last, its end: CR LF stays CR LF, every other end becomes LF;
//  3. then each saved key that no line defines, in ascending order, as "K=" and the value, after
//     "\n\n" ("\n" when the last line is empty, nothing when there is no line yet);
//  4. a line break (LF) at the end when the text so far is not empty and does not end with one.
// A read of any saved key from the result gives its value trimmed of white space and line
// breaks. A save leaves no file behind but .env, and refuses, changing nothing: a value with a
// line break, and an existing .env that is not valid UTF-8. A template is only ever read.

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "support/FuzzSupport.h"
#include "config/EnvStore.h"
#include "config/EnvText.h"

namespace {

using lumapad::fuzz::check;

const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

const char* const kSettingsKeys[] = {"LUMAPAD_PUBLIC_API_URL", "LUMAPAD_APP_API_TOKEN",
                                     "LUMAPAD_MAC_SERVICE_TOKEN", "LUMAPAD_PROJECT_ROOT",
                                     "OPENAI_API_KEY"};

bool breaksLine(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool hasLineBreak(const QString& text) {
    for (const QChar c : text) {
        if (breaksLine(c)) {
            return true;
        }
    }
    return false;
}

QString withoutLineBreaks(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        if (!breaksLine(c)) {
            kept += c;
        }
    }
    return kept;
}

enum class Where { text, noText, existingFile, noFile };

struct Case {
    QByteArray text;
    Where where = Where::text;
    bool noTemplate = false;
    std::map<QString, QString> values;   // line breaks removed
    std::map<QString, QString> asGiven;  // line breaks kept when flag bit 3 asks for them
};

QString keyFrom(QByteArrayView bytes) {
    if (bytes.size() == 1 && bytes[0] >= '0' && bytes[0] <= '4') {
        return QString::fromLatin1(kSettingsKeys[bytes[0] - '0']);
    }
    QString key;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0 || b >= 0x80 || b == '=' || b == ' ' || b == '\t' || (b >= 0x0A && b <= 0x0D)) {
            continue;
        }
        key += QLatin1Char(c);
    }
    return key;
}

Case decode(QByteArrayView data) {
    Case c;
    const qsizetype nul = data.lastIndexOf('\0');
    c.text = (nul < 0 ? data : data.first(nul)).toByteArray();
    const QByteArrayView spec = nul < 0 ? QByteArrayView() : data.sliced(nul + 1);
    if (spec.isEmpty()) {
        return c;
    }
    const auto flags = static_cast<unsigned char>(spec[0]);
    c.where = static_cast<Where>(flags & 3);
    c.noTemplate = (flags & 4) != 0;
    const bool keepBreaks = (flags & 8) != 0;
    QByteArrayView rest = spec.sliced(1);
    for (int pairs = 0; pairs < 8 && !rest.isEmpty(); ++pairs) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView item = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        const qsizetype equals = item.indexOf('=');
        const QString key = keyFrom(equals < 0 ? item : item.first(equals));
        if (key.isEmpty()) {
            continue;
        }
        const QString value =
            equals < 0 ? QString() : lumapad::fuzz::utf8Text(item.sliced(equals + 1));
        c.values[key] = withoutLineBreaks(value);
        c.asGiven[key] = keepBreaks ? value : withoutLineBreaks(value);
    }
    return c;
}

struct Line {
    QStringView text;
    bool crlf = false;
    bool ended = false;
};

QList<Line> linesOf(QStringView text) {
    QList<Line> lines;
    if (text.isEmpty()) {
        return lines;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!breaksLine(text[i])) {
            continue;
        }
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        lines.append({text.sliced(start, i - start), crlf, true});
        i += crlf ? 1 : 0;
        start = i + 1;
    }
    lines.append({text.sliced(start), false, false});
    return lines;
}

// The saved text that the property above describes.
QString expectedSave(const std::optional<QString>& text, const std::map<QString, QString>& values) {
    const QList<Line> lines = text ? linesOf(*text) : QList<Line>();
    std::set<QString> defined;
    QString saved;
    for (const Line& line : lines) {
        const qsizetype equals = line.text.indexOf(u'=');
        const auto found =
            equals < 0 ? values.end() : values.find(line.text.first(equals).toString());
        if (found != values.end()) {
            saved += found->first + u'=' + found->second;
            defined.insert(found->first);
        } else {
            saved += line.text;
        }
        if (line.ended) {
            saved += line.crlf ? u"\r\n" : u"\n";
        }
    }
    bool anyLine = !lines.isEmpty();
    bool lastLineEmpty = anyLine && lines.last().text.isEmpty();
    for (const auto& [key, value] : values) {
        if (defined.count(key) != 0) {
            continue;
        }
        if (anyLine) {
            saved += lastLineEmpty ? u"\n" : u"\n\n";
        }
        saved += key + u'=' + value;
        anyLine = true;
        lastLineEmpty = false;
    }
    // A text of lines ends with a line break.
    if (!saved.isEmpty() && !saved.endsWith(u'\n')) {
        saved += u'\n';
    }
    return saved;
}

void checkReadBack(const std::map<QString, QString>& values,
                   const std::function<std::optional<QString>(const QString&)>& read,
                   const char* property) {
    for (const auto& [key, value] : values) {
        const std::optional<QString> got = read(key);
        check(got.has_value(), property, QStringLiteral("(no value for ") + key + u')',
              value.trimmed());
        check(*got == value.trimmed(), property, *got, value.trimmed());
    }
}

void checkTextRules(const Case& c) {
    std::optional<QString> start;
    if (c.where != Where::noText) {
        start = lumapad::fuzz::utf8Text(c.text);
    }
    const QString saved = lumapad::applyEnvValues(start, c.values);
    const QString want = expectedSave(start, c.values);
    check(saved == want,
          "applyEnvValues keeps every other line and line end, rewrites the defining lines and "
          "appends the others",
          saved, want);
    checkReadBack(
        c.values, [&](const QString& key) { return lumapad::envValueFromText(saved, key); },
        "envValueFromText after applyEnvValues gives each saved value, trimmed");
}

// One folder for the whole run, on tmpfs when there is one: every save syncs its file, which is
// free there.
const QString& folder() {
    static const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/lumapad-fuzz-env-XXXXXX"));
    if (!dir.isValid()) {
        lumapad::fuzz::fail("a temporary folder can be made", dir.errorString());
    }
    static const QString path = dir.path();
    return path;
}

std::optional<QByteArray> fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    check(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
        "the fixture file can be written", file.errorString());
}

// The text of a file after its byte order mark, when it is valid UTF-8.
std::optional<QString> strictBody(QByteArrayView bytes) {
    if (bytes.startsWith(kByteOrderMark)) {
        bytes = bytes.sliced(kByteOrderMark.size());
    }
    // Stateless: a sequence cut off at the end is an error, not held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

void checkSave(const Case& c) {
    const QString env = folder() + QStringLiteral("/.env");
    const QString templ = folder() + QStringLiteral("/.env.example");
    QFile::remove(env);
    QFile::remove(templ);
    const bool existing = c.where == Where::existingFile;
    const bool withTemplate = !existing && !c.noTemplate;
    if (existing) {
        writeBytes(env, c.text);
    } else if (withTemplate) {
        writeBytes(templ, c.text);
    }

    const auto [saved, message] = lumapad::saveEnvFile(env, templ, c.asGiven);

    QStringList left = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral(".env"));
    left.removeAll(QStringLiteral(".env.example"));
    check(left.isEmpty(), "a save leaves no temporary file behind", left.join(u' '));
    if (withTemplate) {
        check(fileBytes(templ) == c.text, "the template is never written");
    }

    bool breakInValue = false;
    for (const auto& [key, value] : c.asGiven) {
        breakInValue = breakInValue || hasLineBreak(value);
    }
    const std::optional<QString> body = strictBody(c.text);
    if (breakInValue || (existing && !body)) {
        check(!saved, "a value with a line break or a .env that is not UTF-8 is refused");
        const std::optional<QByteArray> after = fileBytes(env);
        check(existing ? after == c.text : !after.has_value(),
              "a refused save changes nothing on disk");
        return;
    }
    check(saved, "a save of values without line breaks succeeds", message);

    std::optional<QString> start;
    if (existing || withTemplate) {
        start = body;
    }
    // A file keeps its byte order mark; a template's is not copied into the new .env.
    const bool mark = existing && c.text.startsWith(kByteOrderMark);
    const QByteArray want =
        (mark ? kByteOrderMark : QByteArray()) + expectedSave(start, c.values).toUtf8();
    const std::optional<QByteArray> got = fileBytes(env);
    check(got.has_value(), "a successful save leaves a readable .env");
    check(*got == want,
          "saveEnvFile keeps every other line and line end, rewrites the defining lines and "
          "appends the others",
          lumapad::fuzz::utf8Text(*got), lumapad::fuzz::utf8Text(want));
    checkReadBack(
        c.values, [&](const QString& key) { return lumapad::readEnvValue(env, key); },
        "readEnvValue after saveEnvFile gives each saved value, trimmed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Case c = decode(QByteArrayView(data, qsizetype(size)));
    checkTextRules(c);
    if (c.where == Where::existingFile || c.where == Where::noFile) {
        checkSave(c);
    }
    return 0;
}
