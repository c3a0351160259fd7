#pragma once

// Deterministic doubles of every port. Each records what it was asked and answers from a
// script; tests assert outcomes (what the user would see, what ran), not call sequences.

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fakes/FakeMainQueue.h"
#include "ports/Platform.h"
#include "process/SerialQueue.h"

namespace lumapad::testing {

class MemoryPreferenceStore final : public PreferenceStore {
  public:
    std::optional<PreferenceValue> value(const QString& key) const override;
    void setBool(const QString& key, bool value) override;
    void setText(const QString& key, const QString& value) override;
    // Stores any kind of value, as another program or an older version might have.
    void setValue(const QString& key, PreferenceValue value);
    void remove(const QString& key);

    std::map<QString, PreferenceValue> values;
};

class RecordingStatusItem final : public StatusItem {
  public:
    explicit RecordingStatusItem(std::function<void(MenuAction)> onAction)
        : onAction_(std::move(onAction)) {}
    void setImage(const std::optional<Image>& image) override;
    void preloadImages(const std::vector<Image>& images) override {
        preloaded = images;
        imageSetsBeforePreload = imageSets;
    }
    void setToolTip(const QString& text) override { toolTipText = text; }
    QString toolTip() const override { return toolTipText; }
    void setAccessibilityLabel(const QString& text) override { accessibilityLabel = text; }
    void setMenu(const Menu& newMenu) override;
    bool isHostAvailable() const override { return hostAvailable; }
    void remove() override { removed = true; }

    // The user chooses a menu item: the item must be in the current menu and enabled.
    bool choose(MenuAction action);
    // The item of the current menu whose title starts with `prefix`.
    std::optional<MenuItem> itemStartingWith(const QString& prefix) const;
    QStringList titles() const;

    bool hostAvailable = true;
    bool removed = false;
    std::optional<Image> image;
    int imageSets = 0;
    std::vector<Image> preloaded;
    int imageSetsBeforePreload = -1;  // how many images had been set when the pictures came
    QString toolTipText;
    QString accessibilityLabel;
    Menu menu;
    int menuSets = 0;

  private:
    std::function<void(MenuAction)> onAction_;
};

class RecordingStatusBar final : public StatusBar {
  public:
    std::unique_ptr<StatusItem> makeStatusItem(std::function<void(MenuAction)> onAction) override;
    RecordingStatusItem* item = nullptr;  // the last one made (owned by the delegate)
    int itemsMade = 0;
    bool nextHostAvailable = true;
};

// Dialogs that answer from a script. While a dialog is "open", `whileOpen` runs (a test uses it
// to let virtual time pass, as the real loop keeps timers running under a modal window).
class ScriptedDialogs final : public Dialogs {
  public:
    int runAlert(const AlertSpec& spec) override;
    SettingsFormResult runSettingsForm(const SettingsForm& form,
                                       std::function<void(MenuAction)> onAction) override;
    void runPairingWindow(const PairingWindowSpec& spec) override;
    std::optional<QString> chooseFolder(const FolderChooserSpec& spec) override;

    std::vector<AlertSpec> alerts;
    std::vector<FolderChooserSpec> folderChoosers;
    // What the folder chooser answers, in order; without one it is cancelled.
    std::deque<std::optional<QString>> folderAnswers;
    std::vector<SettingsForm> settingsForms;
    std::vector<PairingWindowSpec> pairingWindows;
    std::function<void()> whileOpen;
    // Answers for the settings dialog, in order; without one the dialog is cancelled.
    std::deque<std::function<SettingsFormResult(const SettingsForm&,
                                                const std::function<void(MenuAction)>&)>>
        settingsAnswers;
    int openNow = 0;  // how many dialogs are open at this moment (nested ones count)
};

class RecordingNotifier final : public Notifier {
  public:
    struct Post {
        QString title, body;
        std::vector<NotificationAction> actions;
    };
    void prepare() override { ++preparations; }
    void post(const QString& title, const QString& body,
              const std::vector<NotificationAction>& actions) override {
        posts.push_back({title, body, actions});
    }
    void setActionHandler(std::function<void(MenuAction)> chosen) override {
        chosen_ = std::move(chosen);
    }
    // The user chooses the action labelled `label` on the notification posts[index]: it must be
    // one that notification carries.
    bool choose(std::size_t index, const QString& label);
    // The user clicks the notification posts[index] itself: false when it has no action for
    // that.
    bool clickBody(std::size_t index);

    int preparations = 0;
    std::vector<Post> posts;

  private:
    std::function<void(MenuAction)> chosen_;
};

class FakePowerHolds final : public PowerHolds {
  public:
    std::optional<std::uint32_t> create(HoldKind kind, const QString& name) override;
    void release(std::uint32_t id) override;
    PowerHoldStanding standing(std::uint32_t id) const override;
    void setStandingHandler(std::function<void()> changed) override {
        standingHandler_ = std::move(changed);
    }
    // The desktop's answer for holds of `kind` changes, and the handler hears of it as the
    // main queue would run it.
    void answerHoldsOf(HoldKind kind, PowerHoldStanding standing);

    struct Hold {
        HoldKind kind = HoldKind::displaySleep;
        QString name;
    };
    std::map<std::uint32_t, Hold> held;
    std::vector<HoldKind> failingKinds;                    // creating a hold of these kinds fails
    std::map<HoldKind, PowerHoldStanding> standingOfKind;  // absent: granted
    int createCalls = 0;
    std::vector<std::uint32_t> released;

  private:
    std::uint32_t nextId_ = 100;
    std::function<void()> standingHandler_;
};

class ScriptedPathMonitor final : public PathMonitor {
  public:
    void setUpdateHandler(std::function<void(const NetworkPath&)> handler) override {
        handler_ = std::move(handler);
    }
    void start(WorkQueue& queue) override {
        queue_ = &queue;
        ++starts;
    }
    void cancel() override { ++cancels; }
    std::function<void(const NetworkPath&)> handler() const { return handler_; }
    // The monitor delivers `path` on its queue, as a real one would.
    void deliver(const NetworkPath& path);

    int starts = 0;
    int cancels = 0;

  private:
    std::function<void(const NetworkPath&)> handler_;
    WorkQueue* queue_ = nullptr;
};

class FakeLauncher final : public Launcher {
  public:
    void open(const QString& path) override { opened.append(path); }
    void startApplication(const QStringList& command, const QString& workingDirectory) override {
        started.push_back({command, workingDirectory});
    }
    std::optional<QString> launchNewInstance(const QString& applicationFolder,
                                             const QString& executablePath) override {
        launches.append(applicationFolder + QStringLiteral(" | ") + executablePath);
        return launchError;
    }
    QStringList opened;
    std::vector<std::pair<QStringList, QString>> started;
    QStringList launches;
    std::optional<QString> launchError;
};

class FakeInstalledFiles final : public InstalledFiles {
  public:
    QString programFolder() const override { return path; }
    std::optional<QString> executablePath() const override { return executable; }
    std::optional<QString> findResource(const QString& name,
                                        const QString& extension) const override;
    std::optional<Image> loadIcon(const QString& name) const override;

    QString path = QStringLiteral("/opt/lumapad/bin");
    std::optional<QString> executable = QStringLiteral("/opt/lumapad/bin/LumapadMenuClient");
    QMap<QString, QString> resources;  // "name.ext" -> file path
    QMap<QString, Image> namedImages;
    mutable int resourceLookups = 0;
};

class FakeSystemInfo final : public SystemInfo {
  public:
    std::optional<QString> environmentValue(const QString& name) const override;
    QString currentDirectory() const override { return cwd; }
    QString homeDirectory() const override { return home; }
    unsigned userId() const override { return uid; }

    QMap<QString, QString> environment;
    QString cwd = QStringLiteral("/home/user/work");
    QString home = QStringLiteral("/home/user");
    unsigned uid = 1000;
};

// A command runner that answers from a script, safe to call from a worker thread.
class FakeCommandRunner final : public CommandRunner {
  public:
    struct Call {
        QString command;
        double timeout = 0;
        ExtraEnvironment extraEnvironment;
    };
    struct Answer {
        CommandResult result;
        double seconds = 0;  // virtual time the command takes
    };
    explicit FakeCommandRunner(FakeMainQueue& clock) : clock_(clock) {}

    CommandResult run(const QString& command, double timeout,
                      const ExtraEnvironment& extraEnvironment = {}) override;
    void endRunningCommands() override;

    // Commands containing `fragment` get `answer` (the last rule added wins).
    void answer(const QString& fragment, Answer answer);
    std::vector<Call> calls() const;
    // How many commands so far contain `fragment`.
    int count(const QString& fragment) const;
    // How often endRunningCommands() was called, and how many commands had run before the
    // first call.
    int endRequests() const;
    int callsBeforeFirstEnd() const;

  private:
    FakeMainQueue& clock_;
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, Answer>> rules_;
    std::vector<Call> calls_;
    int endRequests_ = 0;
    int callsBeforeFirstEnd_ = -1;
};

// The local service as a test sets it, safe to ask from a worker thread: every request is
// recorded and gets the reply set last (by default an answer without projects).
class FakeLocalService final : public LocalService {
  public:
    struct Request {
        std::uint16_t port = 0;
        QString path;
        QString token;
        double timeout = 0;
    };
    LocalServiceReply get(std::uint16_t port, const QString& path, const QString& bearerToken,
                          double timeout) override;
    void endRunningRequests() override;
    void setReply(LocalServiceReply reply);
    std::vector<Request> requests() const;
    int endRequests() const;

  private:
    mutable std::mutex mutex_;
    LocalServiceReply reply_{LocalServiceReply::Outcome::answered, QByteArray("{}")};
    std::vector<Request> requests_;
    int endRequests_ = 0;
};

// A serial queue whose tasks run only when the test says so, on the test's thread.
class ManualWorkQueue final : public WorkQueue {
  public:
    explicit ManualWorkQueue(QString label) : label_(std::move(label)) {}
    QString label() const override { return label_; }
    void async(Task task) override;
    void close() override;
    bool isClosed() const;
    // Runs queued tasks (and those they add) until none is left; returns whether any ran.
    bool runAll();
    int pending() const;

  private:
    const QString label_;
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
    bool closed_ = false;
};

class FakePlatform final : public Platform {
  public:
    // With realThreads the serial queues are real threads (for the thread sanitizer); otherwise
    // they run on the test's thread inside runUntilIdle().
    explicit FakePlatform(bool realThreads = false);
    ~FakePlatform() override;

    MainQueue& mainQueue() override { return main; }
    Clock& clock() override { return main; }
    PreferenceStore& preferences() override { return prefs; }
    StatusBar& statusBar() override { return bar; }
    Dialogs& dialogs() override { return dialogsFake; }
    Notifier& notifier() override { return notifierFake; }
    PowerHolds& powerHolds() override { return holds; }
    Launcher& launcher() override { return launcherFake; }
    InstalledFiles& installedFiles() override { return filesFake; }
    SystemInfo& system() override { return systemFake; }
    CommandRunner& commandRunner() override { return runner; }
    LocalService& localService() override { return *serviceInUse; }
    std::unique_ptr<WorkQueue> makeSerialQueue(const QString& label) override;
    std::unique_ptr<PathMonitor> makePathMonitor() override;
    LoginEntryStyle loginEntryStyle() const override { return entryStyle; }
    UserJobManager userJobManager() const override { return jobManager; }
    void keepRunningWithoutWindows() override { ++keepRunningRequests; }

    // Runs the main queue and the serial queues until nothing is left to run now.
    void runUntilIdle();
    // Lets `seconds` of virtual time pass, running everything that falls due on the way.
    void advance(double seconds);
    // A queue made by the delegate, by label ("lumapad.menu.worker", "lumapad.menu.monitor").
    WorkQueue* queue(const QString& label) const;

    FakeMainQueue main;
    MemoryPreferenceStore prefs;
    RecordingStatusBar bar;
    ScriptedDialogs dialogsFake;
    RecordingNotifier notifierFake;
    FakePowerHolds holds;
    FakeLauncher launcherFake;
    FakeInstalledFiles filesFake;
    FakeSystemInfo systemFake;
    FakeCommandRunner runner{main};
    FakeLocalService service;
    // What localService() hands out: the fake above, or a real client a test puts in.
    LocalService* serviceInUse = &service;
    LoginEntryStyle entryStyle = LoginEntryStyle::xdgAutostart;
    UserJobManager jobManager = UserJobManager::systemdUser;
    ScriptedPathMonitor* pathMonitor = nullptr;  // owned by the delegate
    int keepRunningRequests = 0;

  private:
    const bool realThreads_;
    // The queues live as long as the platform, so a test can still drain them after the
    // delegate has gone; the delegate holds forwarding handles.
    std::vector<std::shared_ptr<WorkQueue>> queues_;
    bool drainQueues();
};

}  // namespace lumapad::testing
