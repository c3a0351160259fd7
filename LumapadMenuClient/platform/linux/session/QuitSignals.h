#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumapad {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) into a normal quit of
// the event loop, so the termination sequence runs and stops the backend. A signal handler may
// do almost nothing, so it only writes a byte to a socket the event loop watches.
class QuitSignals final : public QObject {
    Q_OBJECT
  public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

  Q_SIGNALS:
    void quitRequested(int signalNumber);

  private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace lumapad
