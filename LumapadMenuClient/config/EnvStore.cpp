#include "config/EnvStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <vector>

#include "base/TextRules.h"

namespace lumapad {

using namespace Qt::StringLiterals;

const QString kPlaceholderPublicApiUrl = QStringLiteral("https://lumapad.example.com");

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// A file's text, decoded strictly. An editor that writes a byte order mark must not make the
// first line stop defining its key, so the mark is set aside and written back on save.
struct DecodedText {
    QString text;
    bool hadByteOrderMark = false;
};

std::optional<DecodedText> decodeStrictUtf8(const QByteArray& bytes) {
    DecodedText decoded;
    QByteArrayView body(bytes);
    if (body.startsWith(kUtf8Bom)) {
        decoded.hadByteOrderMark = true;
        body = body.sliced(kUtf8Bom.size());
    }
    // ConvertInitialBom: a second mark after the first is text, not something to drop.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    decoded.text = decoder(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// One line as saving sees it: its text and the line end that followed it in the file. A CR LF
// pair is one line end and is written back as such; every other line-break character becomes LF.
struct Line {
    QString text;
    QString end;
};

std::vector<Line> splitForSave(const QString& text) {
    std::vector<Line> lines;
    if (text.isEmpty()) {
        return lines;  // an empty file has no lines, so nothing is put before an appended key
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text.at(i))) {
            continue;
        }
        const bool crlf = text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
        lines.push_back({text.mid(start, i - start), crlf ? QStringLiteral("\r\n") : u"\n"_s});
        if (crlf) {
            ++i;
        }
        start = i + 1;
    }
    lines.push_back({text.mid(start), QString()});
    return lines;
}

bool containsLineBreak(const QString& text) {
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            return true;
        }
    }
    return false;
}

QString reasonOf(int error) {
    return qt_error_string(error);
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Follows a chain of symbolic links to the file they name (which may not exist yet), so that the
// replacement lands beside the target and the link itself stays a link.
std::optional<QString> resolveLinks(const QString& path, int* error) {
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(current);
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0) {
            if (errno == ENOENT) {
                return current;
            }
            *error = errno;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            return current;
        }
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), buffer, sizeof buffer);
        if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        const QString target = QFile::decodeName(QByteArray(buffer, length));
        current = target.startsWith(u'/') ? target : folderOf(current) + u'/' + target;
    }
    *error = ELOOP;
    return std::nullopt;
}

struct ExistingFile {
    QByteArray bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

enum class ReadOutcome { read, missing, failed };

ReadOutcome readExisting(const QString& path, ExistingFile* file, int* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        *error = errno;
        ::close(fd);
        return ReadOutcome::failed;
    }
    file->mode = status.st_mode & 07777;
    file->owner = status.st_uid;
    file->group = status.st_gid;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = errno;
            ::close(fd);
            return ReadOutcome::failed;
        }
        if (got == 0) {
            break;
        }
        file->bytes.append(buffer, got);
    }
    ::close(fd);
    return ReadOutcome::read;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, so a reader sees
// the old or the new content, never a part. Returns 0 or the errno of the step that failed; on
// failure the temporary file is gone and `target` is untouched.
int replaceAtomically(const QString& target, const QByteArray& bytes, mode_t mode,
                      const ExistingFile* existing) {
    const QString folder = folderOf(target);
    const QString name = target.mid(target.lastIndexOf(u'/') + 1);
    QByteArray temporary =
        QFile::encodeName(folder + QStringLiteral("/.") + name + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return error;
    };
    // mkostemp creates 0600; an existing file keeps its own bits (and, where allowed, its owner).
    if (::fchmod(fd, mode) != 0) {
        return fail(errno);
    }
    if (existing != nullptr) {
        struct stat created {};
        if (::fstat(fd, &created) == 0 &&
            (created.st_uid != existing->owner || created.st_gid != existing->group)) {
            [[maybe_unused]] const int ignored = ::fchown(fd, existing->owner, existing->group);
        }
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return error;
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return error;
    }
    // The rename is only durable once the folder's entry is on disk. The new content is in place
    // either way, so a folder that cannot be synced is not reported as a failed save.
    const int folderFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

std::pair<bool, QString> refused(const QString& message) {
    return {false, message};
}

}  // namespace

std::optional<QString> envValueFromText(const QString& text, const QString& key) {
    const QString prefix = key + u'=';
    // Split at LF only; the CR of a CR LF end is removed with the value's trailing white space.
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        if (line.startsWith(prefix)) {
            return trimmedText(line.sliced(prefix.size()).toString());
        }
    }
    return std::nullopt;
}

QString applyEnvValues(const std::optional<QString>& startingText,
                       const std::map<QString, QString>& values) {
    std::vector<Line> lines = startingText ? splitForSave(*startingText) : std::vector<Line>{};

    std::map<QString, bool> written;
    for (Line& line : lines) {
        const qsizetype equals = line.text.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const auto found = values.find(line.text.left(equals));
        if (found != values.end()) {
            line.text = found->first + u'=' + found->second;
            written[found->first] = true;
        }
    }

    // std::map orders QString keys by UTF-16 code units, which is code-point order for ASCII keys.
    for (const auto& [key, value] : values) {
        if (written.count(key) != 0) {
            continue;
        }
        if (!lines.empty() && !lines.back().text.isEmpty()) {
            lines.back().end = u"\n"_s;
            lines.push_back({QString(), QString()});
        }
        if (!lines.empty()) {
            lines.back().end = u"\n"_s;
        }
        lines.push_back({key + u'=' + value, QString()});
    }

    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size()) {
            text += lines[i].end;
        }
    }
    return text;
}

std::optional<QString> readEnvValue(const QString& envPath, const QString& key) {
    QFile file(envPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<DecodedText> decoded = decodeStrictUtf8(file.readAll());
    if (!decoded || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return envValueFromText(decoded->text, key);
}

std::pair<bool, QString> saveEnvFile(const QString& envPath, const QString& templatePath,
                                     const std::map<QString, QString>& values) {
    for (const auto& [key, value] : values) {
        if (key.isEmpty() || key.contains(u'=') || containsLineBreak(key)) {
            return refused(u"無法保存設定：鍵名「"_s + key + u"」無效，未寫入任何變更。"_s);
        }
        if (containsLineBreak(value)) {
            return refused(u"無法保存 "_s + key + u"：值含有換行字元，未寫入任何變更。"_s);
        }
        // An unpaired surrogate has no UTF-8 form; writing a replacement would change the value.
        if (!QStringView(value).isValidUtf16()) {
            return refused(u"無法保存 "_s + key + u"：值含有無效的字元，未寫入任何變更。"_s);
        }
    }

    int error = 0;
    const std::optional<QString> resolved = resolveLinks(envPath, &error);
    if (!resolved) {
        return refused(u"無法讀取 "_s + envPath + u"："_s + reasonOf(error) +
                       u"，未寫入任何變更。"_s);
    }
    const QString& target = *resolved;

    ExistingFile existing;
    std::optional<QString> startingText;
    bool byteOrderMark = false;
    const ReadOutcome outcome = readExisting(target, &existing, &error);
    switch (outcome) {
        case ReadOutcome::failed:
            return refused(u"無法讀取 "_s + envPath + u"："_s + reasonOf(error) +
                           u"，未寫入任何變更。"_s);
        case ReadOutcome::read: {
            const std::optional<DecodedText> decoded = decodeStrictUtf8(existing.bytes);
            if (!decoded) {
                return refused(u"無法讀取 "_s + envPath +
                               u"：檔案不是有效的 UTF-8 文字，未寫入任何變更。"_s);
            }
            startingText = decoded->text;
            byteOrderMark = decoded->hadByteOrderMark;
            break;
        }
        case ReadOutcome::missing: {
            // Only a .env that does not exist starts from the template; a broken template is
            // the same as none.
            QFile templateFile(templatePath);
            if (templateFile.open(QIODevice::ReadOnly)) {
                const std::optional<DecodedText> decoded = decodeStrictUtf8(templateFile.readAll());
                if (decoded && templateFile.error() == QFileDevice::NoError) {
                    startingText = decoded->text;
                }
            }
            break;
        }
    }

    const bool exists = outcome == ReadOutcome::read;
    QByteArray bytes = applyEnvValues(startingText, values).toUtf8();
    if (byteOrderMark) {
        bytes.prepend(kUtf8Bom);
    }
    // A new .env holds tokens, so only its owner may read it.
    const mode_t mode = exists ? existing.mode : mode_t{0600};
    error = replaceAtomically(target, bytes, mode, exists ? &existing : nullptr);
    if (error != 0) {
        return refused(u"無法寫入 "_s + target + u"："_s + reasonOf(error) +
                       u"。原有的檔案沒有變更。"_s);
    }
    return {true, QString()};
}

}  // namespace lumapad
