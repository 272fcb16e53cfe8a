/*
 * Runs pairing from a terminal on top of the sync coordinator. TerminalLineReader reads a
 * descriptor without blocking and splits the input into trimmed lines. It hands them to one
 * waiting handler at a time, so the event loop keeps running while an answer is pending.
 * PairingCommand has three active modes. Showing prints the code, the pairing text and a QR code,
 * then asks about each request. Joining connects to a known host. Discovering listens for a while
 * and joins only when exactly one device is heard. It reacts to the coordinator's
 * pairingStateChanged signal and emits finished(1) on failure.
 */
#include "app/PairingCommand.h"

#include "sync/PairingSession.h"
#include "sync/QRCodeGenerator.h"
#include "sync/SyncCoordinator.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace brimly {

namespace {

QString describePeer(const QString &name, const QString &platform)
{
    return QStringLiteral("\"%1\" (%2)").arg(name, platform);
}

} // namespace

TerminalLineReader::TerminalLineReader(int fd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
{
    // If the flags cannot be read, the reader starts as ended, so a waiting handler gets nullopt
    // straight away.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0) {
        m_ended = true;
        return;
    }
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    // With the descriptor non-blocking, each notification lets readAvailable drain everything
    // available until EAGAIN without stalling the loop.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminalLineReader::readAvailable);
}

TerminalLineReader::~TerminalLineReader() = default;

void TerminalLineReader::nextLine(std::function<void(std::optional<QString>)> handler)
{
    // Only one handler waits at a time, and a new call replaces it. Reading at once delivers a
    // line that is already buffered, or the end of input.
    m_waiting = std::move(handler);
    readAvailable();
}

void TerminalLineReader::readAvailable()
{
    char chunk[512];
    while (!m_ended) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            continue;
        }
        // A read interrupted by a signal is simply retried.
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of input (or an error, which means the same here): a last unterminated line counts.
        m_ended = true;
        // At end of input the descriptor stays readable, so the notifier is switched off to stop
        // repeated activations.
        if (m_notifier)
            m_notifier->setEnabled(false);
        // The added newline lets the loop below split out a last line typed without one, such as
        // "yes" followed by end of input.
        if (!m_buffer.isEmpty())
            m_buffer.append('\n');
    }
    qsizetype newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        // Lines are decoded as UTF-8 and trimmed, so " y\r" becomes "y".
        m_lines << QString::fromUtf8(m_buffer.left(newline)).trimmed();
        m_buffer.remove(0, newline + 1);
    }
    deliver();
}

void TerminalLineReader::deliver()
{
    if (!m_waiting)
        return;
    if (!m_lines.isEmpty()) {
        // The handler is taken out and cleared before it runs, so it can call nextLine again from
        // inside.
        auto handler = std::move(m_waiting);
        m_waiting = nullptr;
        handler(m_lines.takeFirst());
    } else if (m_ended) {
        auto handler = std::move(m_waiting);
        m_waiting = nullptr;
        handler(std::nullopt);
    }
}

PairingCommand::PairingCommand(SyncCoordinator &coordinator, std::FILE *out, std::FILE *err, QObject *parent)
    : QObject(parent)
    , m_coordinator(coordinator)
    , m_out(out)
    , m_err(err)
{
    connect(&m_coordinator, &SyncCoordinator::pairingStateChanged, this, &PairingCommand::onStateChanged);
    // Two single-shot timers end discovery: the window caps the whole wait, and the settle timer
    // starts when the first peer is heard. Whichever fires first calls finishDiscovery.
    m_discoveryWindow.setSingleShot(true);
    m_discoveryWindow.setInterval(kDiscoveryWindowMs);
    m_discoverySettle.setSingleShot(true);
    m_discoverySettle.setInterval(kDiscoverySettleMs);
    connect(&m_discoveryWindow, &QTimer::timeout, this, &PairingCommand::finishDiscovery);
    connect(&m_discoverySettle, &QTimer::timeout, this, &PairingCommand::finishDiscovery);
    connect(&m_coordinator, &SyncCoordinator::discoveredPeersChanged, this, [this] {
        // The settle timer starts only once and is not restarted by later changes, so more peers
        // cannot stretch the wait.
        if (m_mode == Mode::discovering && !m_coordinator.discoveredPeers().isEmpty() && !m_discoverySettle.isActive())
            m_discoverySettle.start();
    });
}

PairingCommand::~PairingCommand() = default;

bool PairingCommand::isJoinText(const QString &text)
{
    // Either a full pairing payload or a bare code counts as join text.
    return PairingPayload::parse(text.trimmed()).has_value() || PairingSession::isPairingCode(text.trimmed());
}

void PairingCommand::showCode()
{
    m_mode = Mode::showing;
    // Only showing mode asks a question, so only it creates the reader that the awaitingApproval
    // branch relies on.
    m_input = std::make_unique<TerminalLineReader>(STDIN_FILENO);
    m_coordinator.startAdvertisingForPairing();
    // Called directly so that a state that is already advertising is printed without waiting for a
    // signal.
    onStateChanged();
}

void PairingCommand::join(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (const std::optional<PairingPayload> payload = PairingPayload::parse(trimmed)) {
        m_mode = Mode::joining;
        print(QStringLiteral("Connecting to %1:%2…").arg(payload->host).arg(payload->port));
        // The code is upper-cased on both join paths, so lowercase input still matches.
        m_coordinator.joinPairing(payload->code.toUpper(), payload->deviceId, payload->host, payload->port);
        return;
    }
    m_mode = Mode::discovering;
    m_joinCode = trimmed.toUpper();
    print(QStringLiteral("Looking for a device showing a code nearby…"));
    m_coordinator.startDiscoveringForPairing();
    m_discoveryWindow.start();
}

void PairingCommand::finishDiscovery()
{
    // Both timers lead here; the mode check turns a second call into a no-op.
    if (m_mode != Mode::discovering)
        return;
    m_discoveryWindow.stop();
    m_discoverySettle.stop();
    const QList<DiscoveredPeer> heard = m_coordinator.discoveredPeers();
    // With exactly one peer the join goes ahead with the typed code; with none or several,
    // discovery stops and the command ends with status 1.
    if (heard.size() == 1) {
        const DiscoveredPeer &peer = heard.constFirst();
        m_mode = Mode::joining;
        print(QStringLiteral("Joining %1 at %2:%3…").arg(describePeer(peer.deviceName, peer.platform), peer.host)
                  .arg(peer.pairingPort));
        m_coordinator.joinPairing(m_joinCode, peer.deviceId, peer.host, peer.pairingPort);
        return;
    }
    m_coordinator.stopDiscoveringForPairing();
    m_mode = Mode::none;
    if (heard.isEmpty()) {
        printError(QStringLiteral("No device showing a pairing code was heard nearby. Run again with the whole "
                                  "pairing text the other device shows (brimly-pair://…)."));
    } else {
        printError(QStringLiteral("More than one device is showing a pairing code:"));
        for (const DiscoveredPeer &peer : heard)
            printError(QStringLiteral("  %1 at %2").arg(describePeer(peer.deviceName, peer.platform), peer.host));
        printError(QStringLiteral("Run again with the whole pairing text of the one to join (brimly-pair://…)."));
    }
    Q_EMIT finished(1);
}

void PairingCommand::onStateChanged()
{
    const PairingUIState &state = m_coordinator.pairingState();
    switch (m_mode) {
    // During discovery, state changes are ignored until a peer has been chosen.
    case Mode::none:
    case Mode::discovering:
        return;
    case Mode::joining:
        // A successful join only prints and resets the mode; finished is not emitted here.
        if (state.kind == PairingUIState::Kind::paired && state.peer) {
            m_mode = Mode::none;
            print(QStringLiteral("Paired with %1.").arg(describePeer(state.peer->deviceName, state.peer->platform)));
        } else if (state.kind == PairingUIState::Kind::failed) {
            m_mode = Mode::none;
            printError(state.message);
            Q_EMIT finished(1);
        }
        return;
    case Mode::showing:
        break;
    }

    switch (state.kind) {
    case PairingUIState::Kind::advertising:
        // An advertising state can repeat with the same code; only a new code prints again, so the
        // QR code is not redrawn.
        if (state.qrPayload.isEmpty() || state.code == m_shownCode)
            return;
        m_shownCode = state.code;
        m_shownPayload = state.qrPayload;
        print(QStringLiteral("Pairing code: %1").arg(state.code));
        print(QStringLiteral("Pairing text: %1").arg(state.qrPayload));
        std::fputs(qUtf8Printable(QRCodeGenerator::terminalText(state.qrPayload)), m_out);
        print(QStringLiteral("Enter the code on the other device, scan the QR code, or run there:"));
        print(QStringLiteral("  brimly --headless --pair-join '%1'").arg(state.qrPayload));
        print(QStringLiteral("The code is valid for 2 minutes."));
        return;
    case PairingUIState::Kind::awaitingApproval: {
        // respond is copied because state refers to the coordinator's live state, which may have
        // changed by the time an answer arrives.
        const auto respond = state.respond;
        const QString who = describePeer(state.deviceName, state.platform);
        std::fprintf(m_out, "Pair with %s? [y/N] ", qUtf8Printable(who));
        std::fflush(m_out);
        m_input->nextLine([this, respond, who](std::optional<QString> answer) {
            // Only "y" or "yes", in any case, approves; an empty line, any other text or the end
            // of input declines.
            const bool yes = answer && (answer->compare(QLatin1String("y"), Qt::CaseInsensitive) == 0
                                        || answer->compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0);
            // A terminal echoes the answer and its newline; piped input does not.
            if (!::isatty(STDIN_FILENO))
                print(answer ? *answer : QStringLiteral("(no answer)"));
            if (respond)
                respond(yes);
            if (yes)
                return;
            print(QStringLiteral("Declined %1.").arg(who));
            // The code stays valid for another request until it expires.
            if (m_mode == Mode::showing && m_coordinator.pairingState().kind == PairingUIState::Kind::awaitingApproval) {
                PairingUIState again;
                again.kind = PairingUIState::Kind::advertising;
                again.code = m_shownCode;
                again.qrPayload = m_shownPayload;
                m_coordinator.setPairingState(again);
            }
        });
        return;
    }
    case PairingUIState::Kind::paired:
        m_mode = Mode::none;
        if (state.peer)
            print(QStringLiteral("Paired with %1.").arg(describePeer(state.peer->deviceName, state.peer->platform)));
        return;
    case PairingUIState::Kind::idle:
        // An idle state before any code was shown, such as the first one, is ignored.
        if (m_shownCode.isEmpty())
            return;
        m_mode = Mode::none;
        print(QStringLiteral("The pairing code expired."));
        return;
    case PairingUIState::Kind::failed:
        m_mode = Mode::none;
        printError(state.message);
        Q_EMIT finished(1);
        return;
    }
}

void PairingCommand::print(const QString &line)
{
    // Each line is flushed so piped output keeps pace with the prompts.
    std::fprintf(m_out, "%s\n", qUtf8Printable(line));
    std::fflush(m_out);
}

void PairingCommand::printError(const QString &line)
{
    std::fprintf(m_err, "%s\n", qUtf8Printable(line));
    std::fflush(m_err);
}

} // namespace brimly
