#pragma once

#include <QWidget>
#include <functional>

namespace lumapad::testing {

// Runs `act` once on the next modal window that opens and is not `besides` (the window
// already open under it). It watches from a timer, which Qt's nested loops keep running while
// exec() blocks the test.
void onNextModal(std::function<void(QWidget*)> act, QWidget* besides = nullptr);

}  // namespace lumapad::testing
