#include "config/EnvStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/TextRules.h"

namespace lumapad {

using namespace Qt::StringLiterals;

const QString kPlaceholderPublicApiUrl = QStringLiteral("https://lumapad.example.com");

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// The text of a file as UTF-8 bytes, checked strictly. An editor that writes a byte order mark
// must not make the first line stop defining its key, so the mark is set aside (and written back
// on save); a second mark after it is text.
struct Utf8Text {
    QByteArrayView body;
    bool hadByteOrderMark = false;
};

std::optional<Utf8Text> strictUtf8(QByteArrayView bytes) {
    Utf8Text text;
    if (bytes.startsWith(kUtf8Bom)) {
        text.hadByteOrderMark = true;
        bytes = bytes.sliced(kUtf8Bom.size());
    }
    // Rejects what QStringDecoder flags: stray and overlong sequences, encoded surrogates, code
    // points beyond U+10FFFF, a sequence cut off at the end.
    if (!bytes.isValidUtf8()) {
        return std::nullopt;
    }
    text.body = bytes;
    return text;
}

// The length of the line-break character that starts at `p` in valid UTF-8, or 0: LF, VT, FF and
// CR (0A to 0D), NEL (C2 85), LINE SEPARATOR (E2 80 A8) and PARAGRAPH SEPARATOR (E2 80 A9), the
// characters of isLineBreak. Saving works on the bytes, so that a large file is not decoded
// into a string, rebuilt and encoded again.
int lineBreakLength(const unsigned char* p, const unsigned char* end) {
    if (*p >= 0x0A && *p <= 0x0D) {
        return 1;
    }
    if (*p == 0xC2 && end - p >= 2 && p[1] == 0x85) {
        return 2;
    }
    if (*p == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        return 3;
    }
    return 0;
}

constexpr uint64_t kOnes = 0x0101010101010101;

bool hasZeroByte(uint64_t word) {
    return ((word - kOnes) & ~word & (kOnes * 0x80)) != 0;
}

// Whether any of the eight bytes in `word` may start a line break other than LF: VT, FF, CR
// (0B to 0D), or the lead byte of NEL (C2) or of the two separators (E2).
bool mayHoldOtherLineBreak(uint64_t word) {
    return hasZeroByte(word ^ (kOnes * 0x0B)) ||
           hasZeroByte((word & (kOnes * 0xFE)) ^ (kOnes * 0x0C)) ||  // 0C and 0D
           hasZeroByte((word & (kOnes * 0xDF)) ^ (kOnes * 0xC2));    // C2 and E2
}

// True when LF is the only line break the text may hold, which is the case for most files:
// their lines are then found with memchr alone.
bool breaksOnlyAtLineFeeds(QByteArrayView text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (; end - p >= 8; p += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (mayHoldOtherLineBreak(word)) {
            return false;
        }
    }
    for (; p != end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((byte >= 0x0B && byte <= 0x0D) || byte == 0xC2 || byte == 0xE2) {
            return false;
        }
    }
    return true;
}

// The position of the first line break at or after `from` and its length in bytes, or -1.
qsizetype nextLineBreak(QByteArrayView text, qsizetype from, bool lineFeedsOnly, int* length) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    if (lineFeedsOnly) {
        const void* found = std::memchr(begin + from, '\n', size_t(end - begin - from));
        *length = 1;
        return found == nullptr ? -1 : static_cast<const unsigned char*>(found) - begin;
    }
    for (const unsigned char* p = begin + from; p != end; ++p) {
        if ((*length = lineBreakLength(p, end)) != 0) {
            return p - begin;
        }
    }
    return -1;
}

// QString::fromUtf8 drops a byte order mark at the start of its input. Here one is text: a
// file's own mark has been set aside already, so a second one (or a U+FEFF that a caller's text
// begins with) belongs to the first line, for reading as for saving.
QString decodeKeepingMarks(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

using KeyValues = std::vector<std::pair<QByteArray, QByteArray>>;

// The save rules on UTF-8 bytes; `text` none: no lines. See applyEnvValues.
QByteArray applyToUtf8(std::optional<QByteArrayView> text, const KeyValues& pairs) {
    std::vector<bool> written(pairs.size(), false);
    QByteArray result;
    result.reserve((text ? text->size() : 0) + 64 * qsizetype(pairs.size()));
    const auto appendLine = [&](QByteArrayView line) {
        // The text before the first "=" is the key exactly when the line starts with the key and
        // "=" (a key never holds "="; one that does can define no line).
        for (size_t k = 0; k < pairs.size(); ++k) {
            const QByteArray& key = pairs[k].first;
            if (line.size() > key.size() && line[key.size()] == '=' && line.startsWith(key) &&
                !key.contains('=')) {
                result += key;
                result += '=';
                result += pairs[k].second;
                written[k] = true;
                return;
            }
        }
        result += line;
    };

    // An empty text has no lines, so nothing is put before an appended key. A CR LF pair is one
    // line end and is written back as it was; every other line-break character becomes LF.
    const bool hasLines = text && !text->isEmpty();
    QByteArrayView lastLine;
    if (hasLines) {
        const bool lineFeedsOnly = breaksOnlyAtLineFeeds(*text);
        qsizetype start = 0;
        int length = 0;
        for (qsizetype i = nextLineBreak(*text, 0, lineFeedsOnly, &length); i >= 0;
             i = nextLineBreak(*text, start, lineFeedsOnly, &length)) {
            appendLine(text->sliced(start, i - start));
            if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') {
                result += "\r\n";
                length = 2;
            } else {
                result += '\n';
            }
            start = i + length;
        }
        lastLine = text->sliced(start);
        appendLine(lastLine);
    }

    // Keys no line defines, in the map's order, each after one empty line unless the text has
    // no lines or already ends with an empty line.
    bool anyLine = hasLines;
    bool lastLineEmpty = lastLine.isEmpty();
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (written[k]) {
            continue;
        }
        if (anyLine) {
            result += lastLineEmpty ? "\n" : "\n\n";
        }
        result += pairs[k].first;
        result += '=';
        result += pairs[k].second;
        anyLine = true;
        lastLineEmpty = false;
    }
    return result;
}

// std::map orders QString keys by UTF-16 code units, which is code-point order for the ASCII
// keys of a .env.
KeyValues utf8Pairs(const std::map<QString, QString>& values) {
    KeyValues pairs;
    pairs.reserve(values.size());
    for (const auto& [key, value] : values) {
        pairs.emplace_back(key.toUtf8(), value.toUtf8());
    }
    return pairs;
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
    // One buffer of the file's size (plus room to notice growth) instead of growing by pieces.
    qsizetype filled = 0;
    file->bytes.resize(qsizetype(status.st_size) + 4096);
    for (;;) {
        if (filled == file->bytes.size()) {
            file->bytes.resize(file->bytes.size() * 2);
        }
        const ssize_t got =
            ::read(fd, file->bytes.data() + filled, size_t(file->bytes.size() - filled));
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
        filled += got;
    }
    ::close(fd);
    file->bytes.truncate(filled);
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

// Removes what earlier saves left behind when they were killed between creating their
// temporary file and renaming it: a part of a .env, which may hold tokens. Only one instance of
// the program runs per user, so no other save can be writing one of these now.
void removeLeftoverTemporaries(const QString& folder, const QString& hidden) {
    const QString prefix = hidden + QStringLiteral(".tmp-");
    const QStringList leftovers =
        QDir(folder).entryList({prefix + QStringLiteral("??????")},
                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& leftover : leftovers) {
        struct stat info {};
        const QByteArray path = QFile::encodeName(folder + u'/' + leftover);
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            ::unlink(path.constData());
        }
    }
}

// Writes `bytes` to a new file beside `target` and renames it over `target`, so a reader sees
// the old or the new content, never a part. Returns 0 or the errno of the step that failed; on
// failure the temporary file is gone and `target` is untouched.
int replaceAtomically(const QString& target, const QByteArray& bytes, mode_t mode,
                      const ExistingFile* existing) {
    const QString folder = folderOf(target);
    const QString name = target.mid(target.lastIndexOf(u'/') + 1);
    // A hidden name beside the target, which the backend does not take for a file of its own.
    const QString hidden = name.startsWith(u'.') ? name : QStringLiteral(".") + name;
    removeLeftoverTemporaries(folder, hidden);
    QByteArray temporary =
        QFile::encodeName(folder + u'/' + hidden + QStringLiteral(".tmp-XXXXXX"));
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
    std::optional<QByteArray> bytes;
    if (startingText) {
        bytes = startingText->toUtf8();
    }
    return decodeKeepingMarks(applyToUtf8(
        bytes ? std::optional<QByteArrayView>(*bytes) : std::nullopt, utf8Pairs(values)));
}

std::optional<QString> readEnvValue(const QString& envPath, const QString& key) {
    QFile file(envPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    const std::optional<Utf8Text> text = strictUtf8(bytes);
    if (!text || file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return envValueFromText(decodeKeepingMarks(text->body), key);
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
    QByteArray templateBytes;
    std::optional<QByteArrayView> startingText;
    bool byteOrderMark = false;
    const ReadOutcome outcome = readExisting(target, &existing, &error);
    switch (outcome) {
        case ReadOutcome::failed:
            return refused(u"無法讀取 "_s + envPath + u"："_s + reasonOf(error) +
                           u"，未寫入任何變更。"_s);
        case ReadOutcome::read: {
            const std::optional<Utf8Text> text = strictUtf8(existing.bytes);
            if (!text) {
                return refused(u"無法讀取 "_s + envPath +
                               u"：檔案不是有效的 UTF-8 文字，未寫入任何變更。"_s);
            }
            startingText = text->body;
            byteOrderMark = text->hadByteOrderMark;
            break;
        }
        case ReadOutcome::missing: {
            // Only a .env that does not exist starts from the template; a broken template is
            // the same as none.
            QFile templateFile(templatePath);
            if (templateFile.open(QIODevice::ReadOnly)) {
                templateBytes = templateFile.readAll();
                const std::optional<Utf8Text> text = strictUtf8(templateBytes);
                if (text && templateFile.error() == QFileDevice::NoError) {
                    startingText = text->body;
                }
            }
            break;
        }
    }

    const bool exists = outcome == ReadOutcome::read;
    QByteArray bytes = applyToUtf8(startingText, utf8Pairs(values));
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
