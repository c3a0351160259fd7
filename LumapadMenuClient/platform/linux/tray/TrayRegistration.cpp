#include "platform/linux/tray/TrayRegistration.h"

#include <algorithm>

namespace lumapad {

using Step = TrayRegistration::Step;
using Steps = TrayRegistration::Steps;

namespace {

Steps operator+(Steps first, const Steps& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

Steps TrayRegistration::watcherAppeared() {
    if (state_ == State::removed) {
        return {};
    }
    ++epoch_;
    failures_ = 0;
    unanswered_ = false;
    hostSaidAbsent_ = hostAbsent_ = hostTimerRunning_ = false;
    asking_ = askAgain_ = false;
    state_ = State::identifyingHost;
    return {{Step::stopTimer}, {Step::stopHostTimer}, {Step::identifyHost}};
}

Steps TrayRegistration::watcherGone() {
    if (state_ == State::removed) {
        return {};
    }
    ++epoch_;
    state_ = State::noWatcher;
    unanswered_ = false;
    hostSaidAbsent_ = hostAbsent_ = hostTimerRunning_ = false;
    asking_ = askAgain_ = false;
    return {{Step::stopTimer}, {Step::stopHostTimer}};
}

bool TrayRegistration::watching() const {
    return state_ != State::noWatcher && state_ != State::identifyingHost &&
           state_ != State::removed;
}

Steps TrayRegistration::hostIdentified(int epoch) {
    if (epoch != epoch_ || state_ != State::identifyingHost) {
        return {};
    }
    // waybar's host reads the watcher's list of items once, when its own registration is
    // answered, and from then on hears only of items registered later. An item that registers
    // in between (at the moment the watcher appears, when the program started before the
    // panel, as autostart at login does) is in neither and never shown. So the first
    // registration waits until the watcher says it has a host, or a short while for a watcher
    // that never says so.
    state_ = State::waitingForHost;
    hostTimerRunning_ = true;
    return askForHost() + Steps{{Step::startHostTimer, kHostWaitMs}};
}

Steps TrayRegistration::askForHost() {
    if (asking_) {
        askAgain_ = true;
        return {};
    }
    asking_ = true;
    return {{Step::askForHost}};
}

Steps TrayRegistration::hostAnswered(int epoch, HostAnswer answer) {
    if (epoch != epoch_ || !watching() || !asking_) {
        return {};
    }
    asking_ = false;
    if (askAgain_) {
        // Asked before the watcher's latest signal: its answer may be out of date.
        askAgain_ = false;
        return askForHost();
    }
    if (answer == HostAnswer::present) {
        return hostRegistered();
    }
    if (answer == HostAnswer::unknown) {
        // A watcher that does not say (no answer within the bound, an error, a value of
        // another type): the first wait ends in a registration. Until one is taken, the
        // watcher counts as none for the icon: a hung panel, or any process of the user that
        // owns the name, must not leave the program without one.
        unanswered_ = true;
        return {};
    }
    hostSaidAbsent_ = true;
    if (hostAbsent_ || hostTimerRunning_) {
        return {};
    }
    hostTimerRunning_ = true;
    return {{Step::startHostTimer, kHostWaitMs}};
}

Steps TrayRegistration::hostRegistered() {
    if (!watching()) {
        return {};
    }
    hostSaidAbsent_ = hostAbsent_ = false;
    Steps steps;
    if (hostTimerRunning_) {
        hostTimerRunning_ = false;
        steps.push_back({Step::stopHostTimer});
    }
    if (state_ == State::waitingForHost || state_ == State::noHost) {
        return steps + registerNow();
    }
    return steps;
}

Steps TrayRegistration::hostUnregistered() {
    // Another host may still be there: the watcher is asked.
    if (!watching() || state_ == State::noHost) {
        return {};
    }
    return askForHost();
}

Steps TrayRegistration::hostTimerFired() {
    if (!hostTimerRunning_) {
        return {};
    }
    hostTimerRunning_ = false;
    if (hostSaidAbsent_) {
        hostAbsent_ = true;
        if (state_ == State::waitingForHost) {
            state_ = State::noHost;
        }
        return {};
    }
    if (state_ == State::waitingForHost) {
        return registerNow();
    }
    return {};
}

Steps TrayRegistration::timerFired() {
    if (state_ == State::retryPending) {
        return registerNow();
    }
    return {};
}

Steps TrayRegistration::registerAnswered(int epoch, Outcome outcome) {
    if (epoch != epoch_ || state_ != State::registering) {
        return {};
    }
    if (outcome == Outcome::accepted) {
        state_ = State::registered;
        unanswered_ = false;
        if (droppedMeanwhile_) {
            droppedMeanwhile_ = false;
            return retryLater();
        }
        return {};
    }
    unanswered_ = true;
    return retryLater();
}

Steps TrayRegistration::itemDropped() {
    // While a registration is on its way the drop may be of that very registration: the
    // watcher took the item and let it go again, and QtDBus can hand its signal over before the
    // answer to our call, although the watcher sent the answer first. It is kept for when the
    // answer is in (if it was about an older registration, that costs one registration more).
    // While the next registration waits for its pause it is the same drop told again: a burst
    // of them must not become a burst of registrations.
    if (state_ == State::registering) {
        droppedMeanwhile_ = true;
        return {};
    }
    if (state_ != State::registered) {
        return {};
    }
    return retryLater();
}

Steps TrayRegistration::remove() {
    if (state_ == State::removed) {
        return {};
    }
    ++epoch_;
    state_ = State::removed;
    hostAbsent_ = hostTimerRunning_ = false;
    return {{Step::stopTimer}, {Step::stopHostTimer}};
}

Steps TrayRegistration::registerNow() {
    state_ = State::registering;
    droppedMeanwhile_ = false;
    return {{Step::registerItem}};
}

Steps TrayRegistration::retryLater() {
    // The watcher let the item go, refused it or did not answer: ask again while it owns the
    // name, pausing longer each time, so a watcher that keeps failing is not flooded.
    state_ = State::retryPending;
    const int pause = std::min(kLongestPauseMs, kFirstPauseMs << std::min(failures_, 5));
    ++failures_;
    return {{Step::startTimer, pause}};
}

bool TrayRegistration::wantsStatusNotifier() const {
    return state_ != State::noWatcher && state_ != State::removed;
}

bool TrayRegistration::wantsXEmbed() const {
    return state_ == State::noWatcher || (wantsStatusNotifier() && (hostAbsent_ || unanswered_));
}

bool TrayRegistration::trayExpected() const {
    return wantsStatusNotifier() && !unanswered_ && !hostAbsent_;
}

}  // namespace lumapad
