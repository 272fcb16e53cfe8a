#pragma once

#include "sync/DiscoveryBeacon.h"
#include "sync/SyncCoordinator.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace brimly {

class AppIconCache;
class DeviceSyncSource;

enum class AddDeviceMode { showCode, enterCode };
enum class EnterCodeStep { browsing, codeFor, manual };

// What a pairing screen shows: "preparing", "advertising", "awaitingApproval", "paired",
// "failed" on the Show Code side; "paired", "failed", "browsing", "codeFor", "manual" on the
// Enter Code side.
QString showCodePhase(const PairingUIState &state);
QString enterCodePhase(const PairingUIState &state, EnterCodeStep step);

// The Add Device sheet: it owns the pairing activity while it is shown. Opening starts showing
// a code, switching modes stops one side and starts the other, closing stops both; every one of
// these resets the pairing state to idle first.
class AddDeviceViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QStringList modeTitles READ modeTitles CONSTANT)
    Q_PROPERTY(QString modeTitle READ modeTitle NOTIFY changed)
    Q_PROPERTY(bool showingCode READ showingCode NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)

    Q_PROPERTY(QString code READ shownCode NOTIFY changed)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY changed)
    Q_PROPERTY(QString requesterName READ requesterName NOTIFY changed)
    Q_PROPERTY(QString requestText READ requestText NOTIFY changed)
    Q_PROPERTY(QString pairedText READ pairedText NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)

    Q_PROPERTY(QVariantList nearby READ nearby NOTIFY changed)
    Q_PROPERTY(QString codeForTitle READ codeForTitle NOTIFY changed)
    Q_PROPERTY(QString codeForSymbol READ codeForSymbol NOTIFY changed)
    Q_PROPERTY(QString typedCode READ typedCode WRITE setTypedCode NOTIFY changed)
    Q_PROPERTY(QString manualHost READ manualHost WRITE setManualHost NOTIFY changed)
    Q_PROPERTY(QString manualPort READ manualPort WRITE setManualPort NOTIFY changed)
    Q_PROPERTY(QString manualDeviceId READ manualDeviceId WRITE setManualDeviceId NOTIFY changed)
    Q_PROPERTY(bool canJoin READ canJoin NOTIFY changed)
    Q_PROPERTY(bool joining READ joining NOTIFY changed)
    Q_PROPERTY(bool answered READ answered NOTIFY changed)

public:
    static constexpr int kQrScale = 8;

    AddDeviceViewModel(DeviceSyncSource &source, std::shared_ptr<AppIconCache> icons, QObject *parent = nullptr);
    ~AddDeviceViewModel() override;

    // A decimal unsigned 16-bit number with an optional leading "+"; nothing otherwise.
    static std::optional<quint16> parsePort(const QString &text);

    bool shown() const { return m_shown; }
    AddDeviceMode mode() const { return m_mode; }
    EnterCodeStep step() const { return m_step; }
    QString intro() const;
    QStringList modeTitles() const;
    QString modeTitle() const;
    bool showingCode() const { return m_mode == AddDeviceMode::showCode; }
    QString phase() const;

    QString shownCode() const;
    QString qrSource() const { return m_qrSource; }
    QString requesterName() const;
    QString requestText() const;
    QString pairedText() const;
    QString failureMessage() const;

    QVariantList nearby() const;
    std::optional<DiscoveredPeer> chosenPeer() const { return m_chosen; }
    QString codeForTitle() const;
    QString codeForSymbol() const;
    QString typedCode() const { return m_code; }
    QString manualHost() const { return m_manualHost; }
    QString manualPort() const { return m_manualPort; }
    QString manualDeviceId() const { return m_manualDeviceId; }
    void setTypedCode(const QString &code);
    void setManualHost(const QString &host);
    void setManualPort(const QString &port);
    void setManualDeviceId(const QString &deviceId);
    bool canJoin() const;
    // A join of this sheet is under way.
    bool joining() const { return m_joining; }
    // "Trust Device" was pressed; the buttons stay disabled until the pairing ends.
    bool answered() const { return m_answered; }

public Q_SLOTS:
    void open();
    // The close button, "Done", Escape: the sheet goes and the pairing activity stops.
    void close();
    // By title: "Show Code" or "Enter Code".
    void selectMode(const QString &title);
    // "Decline" (false) and "Trust Device" (true); the first answer counts.
    void respond(bool approve);
    // "Try Again" on either side.
    void tryAgain();
    void chooseNearby(const QString &deviceId);
    void enterManually();
    void back();
    void join();

Q_SIGNALS:
    void shownChanged();
    void changed();

private:
    void stopAll();
    void startMode();
    void setStep(EnterCodeStep step);
    void pairingStateChanged();
    QCoro::Task<> runJoin(QString code, QString deviceId, QString host, quint16 port);

    DeviceSyncSource &m_source;
    std::shared_ptr<AppIconCache> m_icons;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_shown = false;
    AddDeviceMode m_mode = AddDeviceMode::showCode;
    PairingUIState m_state;
    QString m_qrSource;
    int m_qrGeneration = 0;
    EnterCodeStep m_step = EnterCodeStep::browsing;
    std::optional<DiscoveredPeer> m_chosen;
    QString m_code;
    QString m_manualHost;
    QString m_manualPort;
    QString m_manualDeviceId;
    bool m_joining = false;
    bool m_answered = false;
};

} // namespace brimly
