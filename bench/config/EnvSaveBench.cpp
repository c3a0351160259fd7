// Saving the settings window's five keys into a large .env, against the cost of replacing a file
// with the same bytes by the bare minimum of an atomic replacement (write, fsync, rename, fsync
// of the folder), measured in the same run. The save must stay within twice the baseline.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "config/EnvStore.h"

namespace {

constexpr int kLines = 10000;
constexpr double kLimit = 2.0;

const std::map<QString, QString> kValues{
    {"LUMAPAD_APP_API_TOKEN", "app-token-0123456789abcdef0123456789abcdef"},
    {"LUMAPAD_MAC_SERVICE_TOKEN", "service-token-0123456789abcdef0123456789"},
    {"LUMAPAD_PROJECT_ROOT", "/home/user/projects"},
    {"LUMAPAD_PUBLIC_API_URL", "https://relay.example.org:8443/bridge"},
    {"OPENAI_API_KEY", "sk-0123456789abcdef0123456789abcdef0123456789ab"}};

struct Fixture {
    QTemporaryDir folder;
    QString envPath = folder.filePath(".env");
    QString templatePath = folder.filePath(".env.example");
    QByteArray savedBytes;

    Fixture() {
        // 10,000 lines of comments, blanks and unrelated keys, with the five keys spread over
        // the file; saving the same values keeps the content the same on every iteration.
        QByteArray text;
        auto keyAt = kValues.begin();
        for (int i = 0; i < kLines; ++i) {
            if (i % 2000 == 1000 && keyAt != kValues.end()) {
                text += (keyAt->first + u'=' + keyAt->second).toUtf8();
                ++keyAt;
            } else if (i % 10 == 0) {
                text += "# section " + QByteArray::number(i);
            } else if (i % 10 == 5) {
                text += "";
            } else {
                text += "BACKEND_SETTING_" + QByteArray::number(i) + "=value-" +
                        QByteArray::number(i * 7);
            }
            text += '\n';
        }
        QFile file(envPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(envPath));
            std::exit(1);
        }
        file.close();
        lumapad::saveEnvFile(envPath, templatePath, kValues);
        QFile saved(envPath);
        saved.open(QIODevice::ReadOnly);
        savedBytes = saved.readAll();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_SaveFiveKeysInto10000Lines(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        const auto result = lumapad::saveEnvFile(f.envPath, f.templatePath, kValues);
        if (!result.first) {
            state.SkipWithError("save failed");
            break;
        }
    }
}

void BM_BareAtomicWriteOfTheSameBytes(benchmark::State& state) {
    Fixture& f = fixture();
    const QByteArray target = QFile::encodeName(f.envPath);
    const QByteArray temporary = target + ".bare";
    const QByteArray folder = QFile::encodeName(f.folder.path());
    for (auto _ : state) {
        const int fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 &&
                        ::write(fd, f.savedBytes.constData(), size_t(f.savedBytes.size())) ==
                            f.savedBytes.size() &&
                        ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!ok || ::rename(temporary.constData(), target.constData()) != 0) {
            state.SkipWithError("bare write failed");
            break;
        }
        const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

BENCHMARK(BM_SaveFiveKeysInto10000Lines)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(12)
    ->MinTime(0.2);
BENCHMARK(BM_BareAtomicWriteOfTheSameBytes)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(12)
    ->MinTime(0.2);

// Prints the usual table and keeps the medians for the verdict.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a saved log stays plain text.
    MedianReporter() : ConsoleReporter(::isatty(1) != 0 ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Interleave the repetitions of both, so a slow phase of the disk hits both alike.
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double save = reporter.medians["BM_SaveFiveKeysInto10000Lines"];
    const double bare = reporter.medians["BM_BareAtomicWriteOfTheSameBytes"];
    if (save <= 0 || bare <= 0) {
        return 0;  // filtered run
    }
    const double ratio = save / bare;
    std::printf("\nmedian save %.1f us, bare atomic write %.1f us, ratio %.2f (limit %.1f): %s\n",
                save, bare, ratio, kLimit, ratio <= kLimit ? "PASS" : "FAIL");
    return ratio <= kLimit ? 0 : 1;
}
