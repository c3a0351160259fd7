#include "ModalWatcher.h"

#include <QApplication>
#include <QTimer>

namespace lumapad::testing {

void onNextModal(std::function<void(QWidget*)> act, QWidget* besides) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act), besides] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == besides || !modal->isVisible()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        act(modal);
    });
    poll->start();
}

}  // namespace lumapad::testing
