#pragma once

#include <vector>

namespace lumapad {

// When and how often the item registers with the StatusNotifierWatcher, as a state machine of
// its own: no bus, no timer, no Qt. The driver (StatusNotifierRegistrar) feeds it what the bus
// says and does the steps it returns. Asynchronous answers carry the epoch they were asked in;
// an answer from an earlier epoch (another watcher, or before the program started leaving)
// changes nothing. There is one timer, so at most one wait (for a host, or the pause before the
// next registration) is ever pending.
class TrayRegistration {
  public:
    enum class State {
        noWatcher,        // no watcher on the bus: the XEmbed icon, where there is one
        identifyingHost,  // a watcher appeared; asking whose it is
        waitingForHost,   // the watcher is there but has not said it has a host yet
        registering,      // RegisterStatusNotifierItem sent, no answer yet
        registered,       // the watcher took the item
        retryPending,     // the item is not taken; one registration waits for its pause
        removed,          // the program is leaving: nothing more
    };

    enum class Outcome { accepted, refused, unanswered };

    struct Step {
        enum Kind {
            identifyHost,  // ask the bus whose the watcher is; answer with hostIdentified
            askForHost,    // ask the watcher whether it has a host; answer with hostAnswered
            registerItem,  // RegisterStatusNotifierItem; answer with registerAnswered
            startTimer,    // (re)start the one timer for `ms`; timerFired when it runs out
            stopTimer,
        };
        Kind kind;
        int ms = 0;
        bool operator==(const Step&) const = default;
    };
    using Steps = std::vector<Step>;

    // How long the first registration with a new watcher waits for it to have a host.
    static constexpr int kHostWaitMs = 2000;
    // The pause before registering again doubles from the first to the last.
    static constexpr int kFirstPauseMs = 1000;
    static constexpr int kLongestPauseMs = 32000;

    Steps watcherAppeared();
    Steps watcherGone();
    Steps hostIdentified(int epoch);
    Steps hostAnswered(int epoch, bool hasHost);
    Steps hostRegistered();  // the watcher's StatusNotifierHostRegistered
    Steps timerFired();
    Steps registerAnswered(int epoch, Outcome outcome);
    Steps itemDropped();  // the watcher's StatusNotifierItemUnregistered, for this item
    Steps remove();

    State state() const { return state_; }
    int epoch() const { return epoch_; }
    // The item's bus objects and name are wanted (a watcher is there).
    bool wantsStatusNotifier() const;
    // The XEmbed icon is wanted: no watcher, or one that did not take the item (refused it or
    // never answered), until it does.
    bool wantsXEmbed() const;
    // A tray shows the item, or is about to.
    bool trayExpected() const;

  private:
    Steps registerNow();
    Steps retryLater();

    State state_ = State::noWatcher;
    int epoch_ = 0;
    int failures_ = 0;         // since the watcher appeared, for the pause
    bool unanswered_ = false;  // the last registration was refused or not answered
};

}  // namespace lumapad
