#pragma once

#include <vector>

namespace lumapad {

// When and how often the item registers with the StatusNotifierWatcher, as a state machine of
// its own: no bus, no timer, no Qt. The driver (StatusNotifierRegistrar) feeds it what the bus
// says and does the steps it returns. Asynchronous answers carry the epoch they were asked in;
// an answer from an earlier epoch (another watcher, or before the program started leaving)
// changes nothing. There are two timers: the host timer (how long the watcher's word on its
// host must stand) and the pause before the next registration; each has at most one wait.
//
// A watcher without a host is no tray: gnome-flashback owns the watcher also when its panel has
// only the XEmbed notification area, and says no host is registered. When that stays so for
// kHostWaitMs, the XEmbed icon is wanted, until the watcher says a host registered.
class TrayRegistration {
  public:
    enum class State {
        noWatcher,        // no watcher on the bus: the XEmbed icon, where there is one
        identifyingHost,  // a watcher appeared; asking whose it is
        waitingForHost,   // the watcher is there but has not said it has a host yet
        noHost,           // it said it has none, and it stayed so: not registered, XEmbed
        registering,      // RegisterStatusNotifierItem sent, no answer yet
        registered,       // the watcher took the item
        retryPending,     // the item is not taken; one registration waits for its pause
        removed,          // the program is leaving: nothing more
    };

    enum class Outcome { accepted, refused, unanswered };
    // The watcher's IsStatusNotifierHostRegistered: true, false, or no usable answer.
    enum class HostAnswer { present, absent, unknown };

    struct Step {
        enum Kind {
            identifyHost,  // ask the bus whose the watcher is; answer with hostIdentified
            askForHost,    // ask the watcher whether it has a host; answer with hostAnswered
            registerItem,  // RegisterStatusNotifierItem; answer with registerAnswered
            startTimer,    // (re)start the pause timer for `ms`; timerFired when it runs out
            stopTimer,
            startHostTimer,  // (re)start the host timer for `ms`; hostTimerFired then
            stopHostTimer,
        };
        Kind kind;
        int ms = 0;
        bool operator==(const Step&) const = default;
    };
    using Steps = std::vector<Step>;

    // How long the first registration with a new watcher waits for it to have a host, and how
    // long its "no host" must stand before the item counts as on no tray.
    static constexpr int kHostWaitMs = 2000;
    // The pause before registering again doubles from the first to the last.
    static constexpr int kFirstPauseMs = 1000;
    static constexpr int kLongestPauseMs = 32000;

    Steps watcherAppeared();
    Steps watcherGone();
    Steps hostIdentified(int epoch);
    Steps hostAnswered(int epoch, HostAnswer answer);
    Steps hostRegistered();    // the watcher's StatusNotifierHostRegistered
    Steps hostUnregistered();  // the watcher's StatusNotifierHostUnregistered
    Steps timerFired();
    Steps hostTimerFired();
    Steps registerAnswered(int epoch, Outcome outcome);
    Steps itemDropped();  // the watcher's StatusNotifierItemUnregistered, for this item
    Steps remove();

    State state() const { return state_; }
    int epoch() const { return epoch_; }
    // The item's bus objects and name are wanted (a watcher is there).
    bool wantsStatusNotifier() const;
    // The XEmbed icon is wanted: no watcher, one without a host, or one that did not take the
    // item or answer about its host (refused, an error, no answer within the bound), until it
    // takes the item.
    bool wantsXEmbed() const;
    // The watcher has said for kHostWaitMs that no host is registered (and has not said
    // otherwise since).
    bool hostAbsent() const { return hostAbsent_; }
    // A tray shows the item, or is about to.
    bool trayExpected() const;

  private:
    Steps registerNow();
    Steps retryLater();
    Steps askForHost();
    bool watching() const;

    State state_ = State::noWatcher;
    int epoch_ = 0;
    int failures_ = 0;  // since the watcher appeared, for the pause
    // The watcher failed a question (the host, or the last registration: refused, not
    // answered) and has taken no registration since.
    bool unanswered_ = false;
    bool droppedMeanwhile_ = false;  // a drop came while the registration was on its way
    // The host: the last answer said none; that stood for the wait; the host timer runs.
    bool hostSaidAbsent_ = false;
    bool hostAbsent_ = false;
    bool hostTimerRunning_ = false;
    // One question about the host on its way at a time; a signal meanwhile asks once more
    // when its answer is in, so a storm of signals makes at most two questions.
    bool asking_ = false;
    bool askAgain_ = false;
};

}  // namespace lumapad
