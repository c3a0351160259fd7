#include "support/Scenario.h"

#include "fakes/TestSupport.h"

namespace lumapad::testing {

namespace {
bool realThreadsWanted() {
    return qEnvironmentVariable("LUMAPAD_SCENARIO_THREADS") == u"1";
}
}  // namespace

bool Scenario::threaded() {
    return realThreadsWanted();
}

Scenario::Scenario() : platform(realThreadsWanted()) {
    // A backend's folder as far as the program looks: the activation script its commands source.
    writeFileBytes(repo.path() + QStringLiteral("/.venv/bin/activate"), "");
    platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] = repo.path();
    platform.systemFake.home = home.path();
    platform.systemFake.environment[QStringLiteral("XDG_CONFIG_HOME")] =
        home.path() + QStringLiteral("/.config");
    // Applications and programs only where a test puts them, never the machine's own.
    platform.systemFake.environment[QStringLiteral("XDG_DATA_HOME")] =
        home.path() + QStringLiteral("/.local/share");
    platform.systemFake.environment[QStringLiteral("XDG_DATA_DIRS")] =
        home.path() + QStringLiteral("/system-share");
    platform.systemFake.environment[QStringLiteral("PATH")] = home.path() + QStringLiteral("/bin");
    // Healthy unless a test says otherwise.
    answerStatus(true, QStringLiteral("[OK] Mac service: 127.0.0.1:8765"));
    answerRefresh(true, QStringLiteral("[OK] refreshed"));
    answerStop(true, QStringLiteral("沒有輸出。"));
}

Scenario::~Scenario() {
    // Let a worker thread finish before the delegate and the platform go.
    platform.runUntilIdle();
    delegate.reset();
}

AppDelegate& Scenario::make() {
    delegate = std::make_shared<AppDelegate>(platform);
    platform.main.setTerminateHandler([this] {
        if (delegate) {
            delegate->terminate();
        }
    });
    return *delegate;
}

AppDelegate& Scenario::start() {
    make();
    delegate->start();
    platform.runUntilIdle();
    return *delegate;
}

void Scenario::answerStatus(bool ok, const QString& output, double seconds) {
    platform.runner.answer(kStatusCommand, {{ok, output}, seconds});
}
void Scenario::answerRefresh(bool ok, const QString& output, double seconds) {
    platform.runner.answer(kRefreshCommand, {{ok, output}, seconds});
}
void Scenario::answerStop(bool ok, const QString& output, double seconds) {
    platform.runner.answer(kStopCommand, {{ok, output}, seconds});
}
void Scenario::answerLiveSession(LocalServiceReply::Outcome outcome, const QByteArray& body) {
    platform.service.setReply({outcome, body});
}
int Scenario::liveSessionRequests() const {
    return int(platform.service.requests().size());
}

void Scenario::writeEnv(const QByteArray& content) {
    writeFileBytes(repo.path() + QStringLiteral("/.env"), content);
}

QString Scenario::statusLine() const {
    return item().menu.items.at(1).title;
}

MenuItem Scenario::connectionCommand() const {
    return item().menu.items.at(17);
}

}  // namespace lumapad::testing
