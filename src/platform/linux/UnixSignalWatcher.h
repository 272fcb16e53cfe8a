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

    // Installs handlers for SIGTERM and then SIGINT. Returns false if the pipe cannot be made.
    bool watch();

Q_SIGNALS:
    void signalReceived(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace brimly
