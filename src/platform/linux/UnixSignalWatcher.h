#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace brimly {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread. The handler itself only
// writes the signal number to a pipe (async-signal-safe); the main loop reads it between
// two events, never in the middle of a tick.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

    // Makes the pipe and points SIGTERM and then SIGINT at it. Safe to call before any Qt object
    // exists, so a signal during a slow start waits in the pipe instead of killing the process
    // unflushed. Returns false if the pipe cannot be made.
    static bool installHandlers();
    // installHandlers() if not done yet, then delivers the signals (also those that arrived
    // earlier) as signalReceived on this thread.
    bool watch();

Q_SIGNALS:
    void signalReceived(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace brimly
