#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace brimly {

class SyncCoordinator;

// Lines of standard input, read without blocking the event loop. End of input is remembered.
class TerminalLineReader : public QObject {
    Q_OBJECT
public:
    explicit TerminalLineReader(int fd, QObject *parent = nullptr);
    ~TerminalLineReader() override;

    // Asks for the next line: at once when one is waiting, else when it arrives; nothing when
    // the input has ended.
    void nextLine(std::function<void(std::optional<QString>)> handler);

private:
    void readAvailable();
    void deliver();

    int m_fd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_buffer;
    QStringList m_lines;
    bool m_ended = false;
    std::function<void(std::optional<QString>)> m_waiting;
};

// Pairing from a terminal: showing a code (with a QR code drawn in text) and answering the
// request on standard input, or joining with the pairing text or the code alone. Runs inside
// a normal headless instance, which goes on running after the outcome.
class PairingCommand : public QObject {
    Q_OBJECT
public:
    // How long the code alone listens for devices showing a code, and how long it keeps
    // listening once one answered (two beacon periods: any other would have been heard).
    static constexpr int kDiscoveryWindowMs = 10'000;
    static constexpr int kDiscoverySettleMs = 4'500;

    PairingCommand(SyncCoordinator &coordinator, std::FILE *out, std::FILE *err, QObject *parent = nullptr);
    ~PairingCommand() override;

    void showCode();
    // text is "brimly-pair://…" or a six-character code.
    void join(const QString &text);

    // Whether text is something join() accepts.
    static bool isJoinText(const QString &text);

Q_SIGNALS:
    // The run should end with this status (a join that failed).
    void finished(int exitCode);

private:
    void onStateChanged();
    void finishDiscovery();
    void print(const QString &line);
    void printError(const QString &line);

    enum class Mode { none, showing, joining, discovering };
    SyncCoordinator &m_coordinator;
    std::FILE *m_out;
    std::FILE *m_err;
    Mode m_mode = Mode::none;
    QString m_shownCode;
    QString m_shownPayload;
    QString m_joinCode;
    bool m_outcomePrinted = false;
    std::unique_ptr<TerminalLineReader> m_input;
    QTimer m_discoveryWindow;
    QTimer m_discoverySettle;
};

} // namespace brimly
