#include "platform/linux/TrayRegistration.h"

#include <algorithm>

namespace lumapad {

using Step = TrayRegistration::Step;
using Steps = TrayRegistration::Steps;

Steps TrayRegistration::watcherAppeared() {
    if (state_ == State::removed) {
        return {};
    }
    ++epoch_;
    failures_ = 0;
    unanswered_ = false;
    state_ = State::identifyingHost;
    return {{Step::stopTimer}, {Step::identifyHost}};
}

Steps TrayRegistration::watcherGone() {
    if (state_ == State::removed) {
        return {};
    }
    ++epoch_;
    state_ = State::noWatcher;
    unanswered_ = false;
    return {{Step::stopTimer}};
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
    return {{Step::askForHost}, {Step::startTimer, kHostWaitMs}};
}

Steps TrayRegistration::hostAnswered(int epoch, bool hasHost) {
    if (epoch != epoch_ || state_ != State::waitingForHost || !hasHost) {
        return {};
    }
    Steps steps{{Step::stopTimer}};
    for (const Step& step : registerNow()) {
        steps.push_back(step);
    }
    return steps;
}

Steps TrayRegistration::hostRegistered() {
    return hostAnswered(epoch_, true);
}

Steps TrayRegistration::timerFired() {
    if (state_ == State::waitingForHost || state_ == State::retryPending) {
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
        return {};
    }
    unanswered_ = true;
    return retryLater();
}

Steps TrayRegistration::itemDropped() {
    // Only a registration the watcher holds can be dropped. While one is on its way the signal
    // is about an older one; while the next waits for its pause it is the same drop told again:
    // a burst of them must not become a burst of registrations.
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
    return {{Step::stopTimer}};
}

Steps TrayRegistration::registerNow() {
    state_ = State::registering;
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
    return state_ == State::noWatcher || (state_ == State::retryPending && unanswered_) ||
           (state_ == State::registering && unanswered_);
}

bool TrayRegistration::trayExpected() const {
    return wantsStatusNotifier() && !unanswered_;
}

}  // namespace lumapad
