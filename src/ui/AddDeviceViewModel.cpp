/*
 * Drives the Add Device sheet as a QML view model over a DeviceSyncSource: it shows a pairing code
 * (with a QR image) or lets the user pick a nearby or manually entered device and type that
 * device's code. Slots from QML (open, selectMode, respond, join and so on) start and stop
 * advertising or discovery on the source. The source reports progress back through
 * pairingStateChanged, which copies the pairing state into m_state and rebuilds the QR image.
 * Every display property reads from m_state, the current mode and the Enter Code step, and all of
 * them share the single changed signal. A shared m_alive flag lets an unfinished join coroutine
 * detect that the view model has been destroyed.
 */
#include "ui/AddDeviceViewModel.h"

#include "platform/Logging.h"
#include "ui/AppIconCache.h"
#include "ui/ComputerNoun.h"
#include "ui/DeviceSyncSource.h"
#include "ui/DevicesViewModel.h"

#include <QVariantMap>

#include <limits>

namespace brimly {

namespace {

using Kind = PairingUIState::Kind;

// Every QR image put in the shared icon cache gets a key under this prefix, so all of them can be
// dropped together with removeWithPrefix.
const QString kQrKeyPrefix = QStringLiteral("pairing-qr/");

// selectMode compares against these same titles, so renaming one also changes which title switches
// to Enter Code.
QString modeTitleOf(AddDeviceMode mode)
{
    return mode == AddDeviceMode::showCode ? QStringLiteral("Show Code") : QStringLiteral("Enter Code");
}

} // namespace

// The idle state is shown as "preparing", because advertising has been requested but not yet
// reported. The return after the switch covers a kind value outside the listed enumerators.
QString showCodePhase(const PairingUIState &state)
{
    switch (state.kind) {
    case Kind::idle:
        return QStringLiteral("preparing");
    case Kind::advertising:
        return QStringLiteral("advertising");
    case Kind::awaitingApproval:
        return QStringLiteral("awaitingApproval");
    case Kind::paired:
        return QStringLiteral("paired");
    case Kind::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("preparing");
}

// A paired or failed outcome overrides the step. Any other kind (idle, advertising,
// awaitingApproval) falls through and is shown by the local step alone.
QString enterCodePhase(const PairingUIState &state, EnterCodeStep step)
{
    if (state.kind == Kind::paired)
        return QStringLiteral("paired");
    if (state.kind == Kind::failed)
        return QStringLiteral("failed");
    switch (step) {
    case EnterCodeStep::browsing:
        return QStringLiteral("browsing");
    case EnterCodeStep::codeFor:
        return QStringLiteral("codeFor");
    case EnterCodeStep::manual:
        return QStringLiteral("manual");
    }
    return QStringLiteral("browsing");
}

// m_state is seeded from the source, so the sheet reflects a pairing already in progress before
// the first signal arrives.
AddDeviceViewModel::AddDeviceViewModel(DeviceSyncSource &source, std::shared_ptr<AppIconCache> icons,
                                       QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_icons(std::move(icons))
    , m_state(source.pairingState())
{
    // A state change goes through pairingStateChanged, which also rebuilds the QR image. A
    // peer-list change only re-notifies, because nearby() reads the list live from the source.
    connect(&m_source, &DeviceSyncSource::pairingStateChanged, this, &AddDeviceViewModel::pairingStateChanged);
    connect(&m_source, &DeviceSyncSource::discoveredPeersChanged, this, &AddDeviceViewModel::changed);
}

// The flag is cleared first, so a runJoin suspended in co_await returns without touching this
// object when it resumes.
AddDeviceViewModel::~AddDeviceViewModel()
{
    *m_alive = false;
    // A window closed with the sheet up still ends the pairing activity.
    if (m_shown)
        stopAll();
    // The icon cache is shared and may outlive this object, so its QR images are removed here.
    m_icons->removeWithPrefix(kQrKeyPrefix);
}

// For example, "+8080" gives 8080, while "", "+", "-1", "80a" and "65536" give nothing. The "+" is
// stripped only once.
std::optional<quint16> AddDeviceViewModel::parsePort(const QString &text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - '0');
        // The check runs after every digit, so the value never exceeds 65535 * 10 + 9 and cannot
        // overflow quint32.
        if (value > std::numeric_limits<quint16>::max())
            return std::nullopt;
    }
    return quint16(value);
}

QString AddDeviceViewModel::intro() const
{
    return QStringLiteral("Link another %1, iPhone, or Android device you own. Once paired, each device shares "
                          "only its own daily usage totals with the other, over your local network.")
        .arg(ComputerNoun::lowercase());
}

QStringList AddDeviceViewModel::modeTitles() const
{
    return {modeTitleOf(AddDeviceMode::showCode), modeTitleOf(AddDeviceMode::enterCode)};
}

QString AddDeviceViewModel::modeTitle() const
{
    return modeTitleOf(m_mode);
}

QString AddDeviceViewModel::phase() const
{
    return showingCode() ? showCodePhase(m_state) : enterCodePhase(m_state, m_step);
}

QString AddDeviceViewModel::shownCode() const
{
    // The code is shown only while advertising, so a stale code disappears as soon as a request
    // arrives or pairing ends.
    return m_state.kind == Kind::advertising ? m_state.code : QString();
}

QString AddDeviceViewModel::requesterName() const
{
    return m_state.kind == Kind::awaitingApproval ? m_state.deviceName : QString();
}

QString AddDeviceViewModel::requestText() const
{
    if (m_state.kind != Kind::awaitingApproval)
        return {};
    return QStringLiteral("wants to join your Brimly network (") + DevicesViewModel::platformName(m_state.platform)
        + QLatin1Char(')');
}

QString AddDeviceViewModel::pairedText() const
{
    if (m_state.kind != Kind::paired || !m_state.peer)
        return {};
    return m_state.peer->deviceName + QStringLiteral(" is now trusted");
}

QString AddDeviceViewModel::failureMessage() const
{
    return m_state.kind == Kind::failed ? m_state.message : QString();
}

// Each entry exposes deviceId, name and symbol. chooseNearby later matches on deviceId against the
// source's current list.
QVariantList AddDeviceViewModel::nearby() const
{
    QVariantList list;
    for (const DiscoveredPeer &peer : m_source.discoveredPeers())
        list.append(QVariantMap {{QStringLiteral("deviceId"), peer.deviceId},
                                 {QStringLiteral("name"), peer.deviceName},
                                 {QStringLiteral("symbol"), DevicesViewModel::platformSymbol(peer.platform)}});
    return list;
}

QString AddDeviceViewModel::codeForTitle() const
{
    return m_chosen ? QStringLiteral("Enter the code shown on ") + m_chosen->deviceName : QString();
}

QString AddDeviceViewModel::codeForSymbol() const
{
    // With no chosen peer, an empty platform string is passed.
    return DevicesViewModel::platformSymbol(m_chosen ? m_chosen->platform : QString());
}

// An unchanged value emits nothing; the same applies to the three setters below.
void AddDeviceViewModel::setTypedCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    Q_EMIT changed();
}

void AddDeviceViewModel::setManualHost(const QString &host)
{
    if (host == m_manualHost)
        return;
    m_manualHost = host;
    Q_EMIT changed();
}

void AddDeviceViewModel::setManualPort(const QString &port)
{
    if (port == m_manualPort)
        return;
    m_manualPort = port;
    Q_EMIT changed();
}

void AddDeviceViewModel::setManualDeviceId(const QString &deviceId)
{
    if (deviceId == m_manualDeviceId)
        return;
    m_manualDeviceId = deviceId;
    Q_EMIT changed();
}

// Whitespace-only text counts as empty. In manual mode the port only has to be non-blank here, and
// join rejects it later if it does not parse.
bool AddDeviceViewModel::canJoin() const
{
    if (m_joining)
        return false;
    const auto filled = [](const QString &text) { return !text.trimmed().isEmpty(); };
    switch (m_step) {
    case EnterCodeStep::browsing:
        return false;
    case EnterCodeStep::codeFor:
        return m_chosen && filled(m_code);
    case EnterCodeStep::manual:
        return filled(m_manualHost) && filled(m_manualPort) && filled(m_manualDeviceId) && filled(m_code);
    }
    return false;
}

// Opening always starts in Show Code. setStep also clears any chosen peer and typed code left over
// from a previous session.
void AddDeviceViewModel::open()
{
    if (m_shown)
        return;
    m_shown = true;
    m_mode = AddDeviceMode::showCode;
    setStep(EnterCodeStep::browsing);
    Q_EMIT shownChanged();
    startMode();
}

void AddDeviceViewModel::close()
{
    if (!m_shown)
        return;
    stopAll();
    m_shown = false;
    Q_EMIT shownChanged();
}

// Any title other than "Enter Code" selects Show Code. The mode is ignored while the sheet is
// hidden or when it is already active.
void AddDeviceViewModel::selectMode(const QString &title)
{
    const AddDeviceMode mode = title == modeTitleOf(AddDeviceMode::enterCode) ? AddDeviceMode::enterCode
                                                                             : AddDeviceMode::showCode;
    if (!m_shown || mode == m_mode)
        return;
    // stopAll resets the state to idle before the other side starts, so no phase from the previous
    // mode carries over.
    stopAll();
    m_mode = mode;
    setStep(EnterCodeStep::browsing);
    startMode();
}

// Only the first answer to a request counts. pairingStateChanged clears m_answered, so the next
// request can be answered again.
void AddDeviceViewModel::respond(bool approve)
{
    if (m_state.kind != Kind::awaitingApproval || m_answered || !m_state.respond)
        return;
    // The callable is copied so the call does not run out of m_state, which pairingStateChanged
    // replaces whenever the source signals.
    const auto respond = m_state.respond;
    if (approve) {
        // m_answered is set and announced before the callback runs, so the buttons are already
        // disabled while approval proceeds.
        m_answered = true;
        Q_EMIT changed();
        respond(true);
        return;
    }
    respond(false);
    // The declined request is over; a fresh code is shown for the next attempt.
    if (m_shown && showingCode())
        m_source.startAdvertisingForPairing();
}

// Show Code restarts advertising for a fresh code. Enter Code returns to the peer list and
// restarts discovery.
void AddDeviceViewModel::tryAgain()
{
    if (showingCode()) {
        m_source.startAdvertisingForPairing();
        return;
    }
    setStep(EnterCodeStep::browsing);
    m_source.startDiscoveringForPairing();
}

// An id not in the current list is ignored. The peer is copied, so a later list refresh does not
// change the chosen target.
void AddDeviceViewModel::chooseNearby(const QString &deviceId)
{
    for (const DiscoveredPeer &peer : m_source.discoveredPeers()) {
        if (peer.deviceId == deviceId) {
            m_chosen = peer;
            setStep(EnterCodeStep::codeFor);
            return;
        }
    }
}

void AddDeviceViewModel::enterManually()
{
    setStep(EnterCodeStep::manual);
}

void AddDeviceViewModel::back()
{
    setStep(EnterCodeStep::browsing);
}

// The typed code is trimmed and upper-cased, so "ab12 " is sent as "AB12". The returned task is
// not awaited here.
void AddDeviceViewModel::join()
{
    if (!canJoin())
        return;
    const QString code = m_code.trimmed().toUpper();
    if (m_step == EnterCodeStep::codeFor) {
        runJoin(code, m_chosen->deviceId, m_chosen->host, m_chosen->pairingPort);
        return;
    }
    // A port that fails parsePort (for example "70000") makes join do nothing, even though canJoin
    // was true.
    const auto port = parsePort(m_manualPort.trimmed());
    if (!port)
        return;
    runJoin(code, m_manualDeviceId.trimmed(), m_manualHost.trimmed(), *port);
}

// The arguments are taken by value because they must stay valid across the coroutine's suspension.
QCoro::Task<> AddDeviceViewModel::runJoin(QString code, QString deviceId, QString host, quint16 port)
{
    // alive is copied before the first co_await, so the flag survives even if this object is
    // destroyed meanwhile.
    const std::shared_ptr<bool> alive = m_alive;
    m_joining = true;
    Q_EMIT changed();
    try {
        auto joining = m_source.joinPairing(std::move(code), std::move(deviceId), std::move(host), port);
        co_await joining;
    } catch (const std::exception &error) {
        // The coordinator reports its failures through the pairing state.
        qCWarning(lcUi) << "joining a pairing failed:" << error.what();
    }
    // After destruction, members must not be touched, so the coroutine ends without resetting
    // m_joining.
    if (!*alive)
        co_return;
    m_joining = false;
    Q_EMIT changed();
}

// Both sides are stopped regardless of mode, then the source is set to idle.
void AddDeviceViewModel::stopAll()
{
    m_source.stopAdvertisingForPairing();
    m_source.stopDiscoveringForPairing();
    m_source.setPairingState(PairingUIState::idle());
}

void AddDeviceViewModel::startMode()
{
    if (showingCode())
        m_source.startAdvertisingForPairing();
    else
        m_source.startDiscoveringForPairing();
}

// Leaving the browsing step keeps the typed code; returning to browsing clears both the chosen
// peer and the code. changed is emitted even if the step is unchanged.
void AddDeviceViewModel::setStep(EnterCodeStep step)
{
    m_step = step;
    if (step == EnterCodeStep::browsing) {
        m_chosen.reset();
        m_code.clear();
    }
    Q_EMIT changed();
}

void AddDeviceViewModel::pairingStateChanged()
{
    m_state = m_source.pairingState();
    // A new request (or any other turn) is answered afresh.
    m_answered = false;
    // A new image for every payload: QML caches images by their address.
    m_icons->removeWithPrefix(kQrKeyPrefix);
    // Clearing first means an absent payload or a failed image leaves qrSource empty rather than
    // pointing at a removed image.
    m_qrSource.clear();
    if (m_state.kind == Kind::advertising && !m_state.qrPayload.isEmpty()) {
        const auto image = m_source.qrCodeImage(m_state.qrPayload, kQrScale);
        // Each image gets a new key, for example "pairing-qr/3" then "pairing-qr/4", so QML never
        // reuses a cached image for a new payload.
        if (image)
            m_qrSource = m_icons->put(kQrKeyPrefix + QString::number(++m_qrGeneration), *image);
    }
    Q_EMIT changed();
}

} // namespace brimly
