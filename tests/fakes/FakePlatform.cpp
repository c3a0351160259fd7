#include "fakes/FakePlatform.h"

namespace lumapad::testing {

// ---- preferences

std::optional<PreferenceValue> MemoryPreferenceStore::value(const QString& key) const {
    auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

void MemoryPreferenceStore::setBool(const QString& key, bool value) {
    values[key] = value;
}
void MemoryPreferenceStore::setText(const QString& key, const QString& value) {
    values[key] = value;
}
void MemoryPreferenceStore::setValue(const QString& key, PreferenceValue value) {
    values[key] = std::move(value);
}
void MemoryPreferenceStore::remove(const QString& key) {
    values.erase(key);
}

// ---- status item

void RecordingStatusItem::setImage(const std::optional<Image>& newImage) {
    image = newImage;
    ++imageSets;
}

void RecordingStatusItem::setMenu(const Menu& newMenu) {
    menu = newMenu;
    ++menuSets;
}

bool RecordingStatusItem::choose(MenuAction action) {
    for (const MenuItem& item : menu.items) {
        if (!item.isSeparator && item.action == action && item.enabled) {
            onAction_(action);
            return true;
        }
    }
    return false;
}

bool RecordingNotifier::choose(std::size_t index, const QString& label) {
    if (index >= posts.size() || !chosen_) {
        return false;
    }
    for (const NotificationAction& action : posts[index].actions) {
        if (action.label == label) {
            chosen_(action.action);
            return true;
        }
    }
    return false;
}

bool RecordingNotifier::clickBody(std::size_t index) {
    if (index >= posts.size() || !chosen_) {
        return false;
    }
    for (const NotificationAction& action : posts[index].actions) {
        if (action.onBodyClick) {
            chosen_(action.action);
            return true;
        }
    }
    return false;
}

std::optional<MenuItem> RecordingStatusItem::itemStartingWith(const QString& prefix) const {
    for (const MenuItem& item : menu.items) {
        if (!item.isSeparator && item.title.startsWith(prefix)) {
            return item;
        }
    }
    return std::nullopt;
}

QStringList RecordingStatusItem::titles() const {
    QStringList list;
    for (const MenuItem& item : menu.items) {
        list.append(item.isSeparator ? QStringLiteral("---") : item.title);
    }
    return list;
}

std::unique_ptr<StatusItem> RecordingStatusBar::makeStatusItem(
    std::function<void(MenuAction)> onAction) {
    auto made = std::make_unique<RecordingStatusItem>(std::move(onAction));
    made->hostAvailable = nextHostAvailable;
    item = made.get();
    ++itemsMade;
    return made;
}

// ---- dialogs

int ScriptedDialogs::runAlert(const AlertSpec& spec) {
    alerts.push_back(spec);
    ++openNow;
    if (whileOpen) {
        whileOpen();
    }
    --openNow;
    return 0;
}

SettingsFormResult ScriptedDialogs::runSettingsForm(const SettingsForm& form,
                                                    std::function<void(MenuAction)> onAction) {
    settingsForms.push_back(form);
    ++openNow;
    SettingsFormResult result;
    if (!settingsAnswers.empty()) {
        auto answer = std::move(settingsAnswers.front());
        settingsAnswers.pop_front();
        result = answer(form, onAction);
    } else {
        result.button = 2;
    }
    --openNow;
    return result;
}

void ScriptedDialogs::runPairingWindow(const PairingWindowSpec& spec) {
    pairingWindows.push_back(spec);
    ++openNow;
    if (whileOpen) {
        whileOpen();
    }
    --openNow;
}

std::optional<QString> ScriptedDialogs::chooseFolder(const FolderChooserSpec& spec) {
    folderChoosers.push_back(spec);
    ++openNow;
    if (whileOpen) {
        whileOpen();
    }
    --openNow;
    if (folderAnswers.empty() || !folderAnswers.front()) {
        if (!folderAnswers.empty()) {
            folderAnswers.pop_front();
        }
        return std::nullopt;
    }
    // The QString, not the optional, is copied out: GCC 14 takes a copied optional<QString>
    // for possibly uninitialised (-Wmaybe-uninitialized, an error with warnings as errors).
    const QString answer = *folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

// ---- power holds

std::optional<std::uint32_t> FakePowerHolds::create(HoldKind kind, const QString& name) {
    ++createCalls;
    if (std::find(failingKinds.begin(), failingKinds.end(), kind) != failingKinds.end()) {
        return std::nullopt;
    }
    const std::uint32_t id = nextId_++;
    held[id] = Hold{kind, name};
    return id;
}

void FakePowerHolds::release(std::uint32_t id) {
    released.push_back(id);
    held.erase(id);
}

PowerHoldStanding FakePowerHolds::standing(std::uint32_t id) const {
    const auto found = held.find(id);
    if (found == held.end()) {
        return PowerHoldStanding::noService;
    }
    const auto answer = standingOfKind.find(found->second.kind);
    return answer == standingOfKind.end() ? PowerHoldStanding::granted : answer->second;
}

void FakePowerHolds::answerHoldsOf(HoldKind kind, PowerHoldStanding standing) {
    standingOfKind[kind] = standing;
    if (standingHandler_) {
        standingHandler_();
    }
}

// ---- path monitor

void ScriptedPathMonitor::deliver(const NetworkPath& path) {
    if (!queue_ || !handler_) {
        return;
    }
    auto handler = handler_;
    queue_->async([handler, path] { handler(path); });
}

// ---- installed files and system

std::optional<QString> FakeInstalledFiles::findResource(const QString& name,
                                                        const QString& extension) const {
    ++resourceLookups;
    auto found = resources.find(name + QLatin1Char('.') + extension);
    if (found == resources.end()) {
        return std::nullopt;
    }
    return found.value();
}

std::optional<Image> FakeInstalledFiles::loadIcon(const QString& name) const {
    ++resourceLookups;
    auto found = namedImages.find(name);
    if (found == namedImages.end()) {
        return std::nullopt;
    }
    return found.value();
}

std::optional<QString> FakeSystemInfo::environmentValue(const QString& name) const {
    auto found = environment.find(name);
    if (found == environment.end()) {
        return std::nullopt;
    }
    return found.value();
}

// ---- commands

CommandResult FakeCommandRunner::run(const QString& command, double timeout,
                                     const ExtraEnvironment& extraEnvironment) {
    Answer chosen{CommandResult{true, QStringLiteral("沒有輸出。")}, 0};
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({command, timeout, extraEnvironment});
        for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
            if (command.contains(rule->first)) {
                chosen = rule->second;
                break;
            }
        }
    }
    if (chosen.seconds > 0) {
        clock_.skip(std::min(chosen.seconds, timeout));
    }
    return chosen.result;
}

void FakeCommandRunner::answer(const QString& fragment, Answer answer) {
    std::lock_guard lock(mutex_);
    rules_.emplace_back(fragment, std::move(answer));
}

std::vector<FakeCommandRunner::Call> FakeCommandRunner::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeCommandRunner::count(const QString& fragment) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Call& call : calls_) {
        if (call.command.contains(fragment)) {
            ++n;
        }
    }
    return n;
}

void FakeCommandRunner::endRunningCommands() {
    std::lock_guard lock(mutex_);
    if (endRequests_++ == 0) {
        callsBeforeFirstEnd_ = int(calls_.size());
    }
}

int FakeCommandRunner::endRequests() const {
    std::lock_guard lock(mutex_);
    return endRequests_;
}

int FakeCommandRunner::callsBeforeFirstEnd() const {
    std::lock_guard lock(mutex_);
    return callsBeforeFirstEnd_;
}

// ---- queues

void ManualWorkQueue::async(Task task) {
    std::lock_guard lock(mutex_);
    if (!closed_) {
        tasks_.push_back(std::move(task));
    }
}

void ManualWorkQueue::close() {
    std::deque<Task> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
}

bool ManualWorkQueue::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool ManualWorkQueue::runAll() {
    bool ranAny = false;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                return ranAny;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        ranAny = true;
        task();
    }
}

int ManualWorkQueue::pending() const {
    std::lock_guard lock(mutex_);
    return int(tasks_.size());
}

// ---- platform

LocalServiceReply FakeLocalService::get(std::uint16_t port, const QString& path,
                                        const QString& bearerToken, double timeout) {
    std::lock_guard lock(mutex_);
    requests_.push_back({port, path, bearerToken, timeout});
    return reply_;
}

void FakeLocalService::endRunningRequests() {
    std::lock_guard lock(mutex_);
    ++endRequests_;
}

void FakeLocalService::setReply(LocalServiceReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::vector<FakeLocalService::Request> FakeLocalService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeLocalService::endRequests() const {
    std::lock_guard lock(mutex_);
    return endRequests_;
}

FakePlatform::FakePlatform(bool realThreads) : realThreads_(realThreads) {}
FakePlatform::~FakePlatform() = default;

namespace {

class QueueHandle final : public WorkQueue {
  public:
    explicit QueueHandle(std::shared_ptr<WorkQueue> queue) : queue_(std::move(queue)) {}
    QString label() const override { return queue_->label(); }
    void async(Task task) override { queue_->async(std::move(task)); }
    void close() override { queue_->close(); }

  private:
    std::shared_ptr<WorkQueue> queue_;
};

}  // namespace

std::unique_ptr<WorkQueue> FakePlatform::makeSerialQueue(const QString& label) {
    std::shared_ptr<WorkQueue> made;
    if (realThreads_) {
        made = std::make_shared<SerialQueue>(label);
    } else {
        made = std::make_shared<ManualWorkQueue>(label);
    }
    queues_.push_back(made);
    return std::make_unique<QueueHandle>(made);
}

std::unique_ptr<PathMonitor> FakePlatform::makePathMonitor() {
    auto made = std::make_unique<ScriptedPathMonitor>();
    pathMonitor = made.get();
    return made;
}

WorkQueue* FakePlatform::queue(const QString& label) const {
    for (const auto& q : queues_) {
        if (q->label() == label) {
            return q.get();
        }
    }
    return nullptr;
}

bool FakePlatform::drainQueues() {
    bool ranAny = false;
    for (const auto& q : queues_) {
        if (realThreads_) {
            static_cast<SerialQueue*>(q.get())->waitUntilIdle();
        } else {
            ranAny = static_cast<ManualWorkQueue*>(q.get())->runAll() || ranAny;
        }
    }
    return ranAny;
}

void FakePlatform::runUntilIdle() {
    for (;;) {
        const bool queuesRan = drainQueues();
        const bool mainRan = main.runUntilIdle();
        if (!queuesRan && !mainRan) {
            // With real threads a worker may have posted to the main queue after we looked.
            if (realThreads_ && main.pendingCount() > 0 && main.runUntilIdle()) {
                continue;
            }
            return;
        }
    }
}

void FakePlatform::advance(double seconds) {
    const double target = main.now() + seconds;
    runUntilIdle();
    for (;;) {
        // Step to the next due task, settle everything it starts, and go on.
        const std::optional<double> next = main.nextDueTime();
        if (!next || *next > target) {
            main.skip(std::max(0.0, target - main.now()));
            runUntilIdle();
            return;
        }
        main.advance(std::max(0.0, *next - main.now()));
        runUntilIdle();
    }
}

}  // namespace lumapad::testing
