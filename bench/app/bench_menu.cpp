// A status-menu rebuild: the delegate reads its fields and the preferences, builds the menu
// model, and the Qt tray menu updates its actions in place (the offscreen platform draws
// nothing, so this is the program's own work). The baseline is building the model alone.
#include <benchmark/benchmark.h>
#include <QApplication>

#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "fakes/FakePlatform.h"
#include "platform/linux/tray/XEmbedTrayIcon.h"
#include "platform/qt/QtStatusItem.h"

namespace {

using namespace lumapad;

class QtStatusBarForBench final : public StatusBar {
  public:
    std::unique_ptr<StatusItem> makeStatusItem(std::function<void(MenuAction)> onAction) override {
        return std::make_unique<QtStatusItem>(std::make_unique<XEmbedTrayIcon>(),
                                              std::move(onAction));
    }
};

class BenchPlatform final : public Platform {
  public:
    MainQueue& mainQueue() override { return fake.mainQueue(); }
    Clock& clock() override { return fake.clock(); }
    PreferenceStore& preferences() override { return fake.preferences(); }
    StatusBar& statusBar() override { return bar; }
    Dialogs& dialogs() override { return fake.dialogs(); }
    Notifier& notifier() override { return fake.notifier(); }
    PowerHolds& powerHolds() override { return fake.powerHolds(); }
    Launcher& launcher() override { return fake.launcher(); }
    InstalledFiles& installedFiles() override { return fake.installedFiles(); }
    SystemInfo& system() override { return fake.system(); }
    CommandRunner& commandRunner() override { return fake.commandRunner(); }
    LocalService& localService() override { return fake.localService(); }
    std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label) override {
        return fake.makeSerialQueue(label);
    }
    std::unique_ptr<PathMonitor> makePathMonitor() override { return fake.makePathMonitor(); }
    LoginEntryStyle loginEntryStyle() const override { return LoginEntryStyle::xdgAutostart; }
    UserJobManager userJobManager() const override { return UserJobManager::systemdUser; }
    void keepRunningWithoutWindows() override {}

    testing::FakePlatform fake;
    QtStatusBarForBench bar;
};

void BM_BuildMenuModel(benchmark::State& state) {
    StatusMenuState s;
    s.statusText = QStringLiteral("已連線");
    s.currentThreadName = QString(40, QChar(0x4F1A));
    for (auto _ : state) {
        Menu menu = buildStatusMenu(s);
        benchmark::DoNotOptimize(menu);
    }
}
BENCHMARK(BM_BuildMenuModel);

void BM_RebuildMenuIntoQtTray(benchmark::State& state) {
    BenchPlatform platform;
    platform.fake.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] =
        QStringLiteral("/tmp");
    auto delegate = std::make_shared<AppDelegate>(platform);
    delegate->configureStatusItem();
    delegate->monitor.currentThreadName = QString(40, QChar(0x4F1A));
    int n = 0;
    for (auto _ : state) {
        // Alternate the texts so every rebuild changes something in place.
        const bool odd = (++n % 2) != 0;
        delegate->rebuildMenu(odd ? QStringLiteral("已連線") : QStringLiteral("正在重新連線…"),
                              odd ? ConnectionLampState::ok : ConnectionLampState::warning);
    }
}
BENCHMARK(BM_RebuildMenuIntoQtTray)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
