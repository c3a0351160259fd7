// Building the pairing QR image, as the pairing window does on every opening: the link's modules
// and the bitmap at the window's size (260 px) and at twice that (a 2x screen). Each median must
// stay within 5 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <map>

#include "config/EnvKeys.h"
#include "pairing/PairingLink.h"
#include "pairing/QRCode.h"

namespace {

constexpr double kLimitMs = 5.0;

QByteArray typicalLink() {
    return lumapad::pairingLink(lumapad::kPlaceholderPublicApiUrl,
                                QStringLiteral("Xq3v9Lr2M+8sTz/Kd0PwYb7NcHf1GjE4uRaV6iOlS5m="))
        .value_or(QString())
        .toUtf8();
}

void BM_PairingQRImage(benchmark::State& state) {
    const QByteArray link = typicalLink();
    const int pixelSize = int(state.range(0));
    for (auto _ : state) {
        const auto modules = lumapad::qrModules(link);
        const auto image = modules ? lumapad::renderQRCode(*modules, pixelSize) : std::nullopt;
        if (!image) {
            state.SkipWithError("no QR image");
            break;
        }
        benchmark::DoNotOptimize(image->constBits());
    }
}

BENCHMARK(BM_PairingQRImage)
    ->Arg(260)
    ->Arg(520)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(12)
    ->MinTime(0.1);

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved log stays plain text.
    MedianReporter() : ConsoleReporter(::isatty(1) != 0 ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> mediansMs;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                mediansMs[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime() / 1000.0;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool pass = true;
    std::printf("\n");
    for (const auto& [name, ms] : reporter.mediansMs) {
        std::printf("%s: median %.3f ms (limit %.1f ms): %s\n", name.c_str(), ms, kLimitMs,
                    ms <= kLimitMs ? "PASS" : "FAIL");
        pass = pass && ms <= kLimitMs;
    }
    return pass ? 0 : 1;
}
