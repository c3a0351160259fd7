// Fuzz target: the lamp, the status text and the runtime details over any status output.
//
// Input: a flags byte, then the output. Flag bit 0: the command was ok. Bit 1: the output is the
// rest as UTF-16 code units (unpaired surrogates included); otherwise the rest as UTF-8.
//
// The property: nothing fails; the lamp is red exactly when the lines that name no runtime label,
// joined with LF, hold "無回應", "未載入" or "[FAIL]", else green for an ok command and yellow for
// a failed one (so never green when the command failed); the status text is the lamp's label
// when ok, else the output up to its first line break; a runtime detail, when there is one, is
// "OK " or "需檢查 " and a compact detail, found only where the output holds the prefix; a compact
// detail has at most 44 user-perceived characters, no "（", no white space at its ends, and
// compacting it again changes nothing.

#include <QStringList>
#include <cstdint>

#include "feedback/ConnectionLampState.h"
#include "monitor/RuntimeDiagnostics.h"
#include "monitor/StatusRefresh.h"
#include "support/FuzzSupport.h"

namespace {

using lumapad::ConnectionLampState;
using lumapad::fuzz::check;

const QString kLabels[] = {QStringLiteral("Codex CLI"), QStringLiteral("Codex Remote Control"),
                           QStringLiteral("Codex App"), QStringLiteral("ChatGPT Remote Ready")};

bool breaksLine(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The lamp as the rule states it: drop the runtime lines, join the rest, search the whole.
ConnectionLampState expectedLamp(bool ok, const QString& output) {
    QStringList kept;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !breaksLine(output[i])) {
            continue;
        }
        const QString line = output.mid(start, i - start);
        start = i + 1;
        bool runtime = false;
        for (const QString& label : kLabels) {
            runtime = runtime || line.contains(label);
        }
        if (!runtime) {
            kept.append(line);
        }
    }
    const QString joined = kept.join(u'\n');
    if (joined.contains(QStringLiteral("無回應")) || joined.contains(QStringLiteral("未載入")) ||
        joined.contains(QStringLiteral("[FAIL]"))) {
        return ConnectionLampState::error;
    }
    return ok ? ConnectionLampState::ok : ConnectionLampState::warning;
}

void checkCompact(const QString& compact, const QString& source) {
    check(lumapad::fuzz::graphemes(compact) <= 44,
          "a compact detail has at most 44 user-perceived characters", compact, source);
    check(!compact.contains(QChar(0xFF08)), "a compact detail holds no full-width parenthesis",
          compact);
    check(compact == compact.trimmed(), "a compact detail has no white space at its ends", compact);
    check(lumapad::compactDiagnosticDetail(compact) == compact, "compacting twice changes nothing",
          lumapad::compactDiagnosticDetail(compact), compact);
}

void checkOutput(bool ok, const QString& output) {
    const ConnectionLampState lamp = lumapad::inferLampState({ok, output});
    check(ok || lamp != ConnectionLampState::ok, "the lamp is never green for a failed command");
    const ConnectionLampState want = expectedLamp(ok, output);
    check(lamp == want, "the lamp follows the markers outside the runtime lines",
          lumapad::menuLabel(lamp), lumapad::menuLabel(want));

    const QString status = lumapad::refreshStatusText({ok, output}, lamp);
    if (ok) {
        check(status == lumapad::menuLabel(lamp), "an ok refresh shows the lamp's label", status);
    } else {
        qsizetype end = 0;
        while (end < output.size() && !breaksLine(output[end])) {
            ++end;
        }
        check(status == output.left(end), "a failed refresh shows the first line", status,
              output.left(end));
    }

    for (const QString& label : kLabels) {
        const std::optional<QString> detail = lumapad::diagnosticDetail(output, label);
        if (!detail) {
            continue;
        }
        const QString okPrefix = QStringLiteral("[OK] ") + label + QStringLiteral(": ");
        const QString failPrefix = QStringLiteral("[FAIL] ") + label + QStringLiteral(": ");
        if (detail->startsWith(QStringLiteral("OK "))) {
            check(output.contains(okPrefix), "an OK detail comes from an [OK] line", *detail);
            checkCompact(detail->mid(3), output);
        } else {
            check(detail->startsWith(QStringLiteral("需檢查 ")),
                  "a detail is \"OK \" or \"需檢查 \" and the compact detail", *detail);
            check(output.contains(failPrefix), "a 需檢查 detail comes from a [FAIL] line", *detail);
            checkCompact(detail->mid(4), output);
        }
    }

    checkCompact(lumapad::compactDiagnosticDetail(output), output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool ok = (data[0] & 1) != 0;
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    checkOutput(
        ok, (data[0] & 2) != 0 ? lumapad::fuzz::utf16Units(rest) : lumapad::fuzz::utf8Text(rest));
    return 0;
}
