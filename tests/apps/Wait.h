#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace brimly::test {

// Runs the event loop until `done` holds; false if it never does (a generous cap, not a
// timing assertion).
inline bool processEventsUntil(const std::function<bool()> &done, int capMs = 20000)
{
    QDeadlineTimer deadline(capMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace brimly::test
