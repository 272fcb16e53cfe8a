#pragma once

#include "sync/TrustedPeer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brimly {

class AddDeviceViewModel;
class AppIconCache;
class Clock;
class PeerTables;
class DeviceSyncSource;
class PeerDetailViewModel;
class UsageStore;

// Combined figures of this computer and the paired devices that reported today.
struct DevicesSummary {
    std::uint64_t download = 0;
    std::uint64_t upload = 0;
    int reporting = 0; // paired devices with a report for today
    int paired = 0;
    std::uint64_t combined() const { return download + upload; }
    bool operator==(const DevicesSummary &) const = default;
};

// One paired device as its row shows it.
struct DeviceRow {
    QString deviceId;
    QString name;
    QString symbol;
    bool waitingForFirstSync = false; // paired moments ago, never heard from
    QString statusText;
    bool offline = false;
    QString usageText; // today's total, empty without a report
    bool syncing = false; // recently seen, no report yet
    bool operator==(const DeviceRow &) const = default;
};

// The Devices screen: the paired devices with what each used today, a summary with this
// computer's own totals, the Add Device sheet and the selected device's detail sheet. Follows
// the sync source and the usage store; refresh() re-derives the time-dependent texts.
class DevicesViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString emptyTitle READ emptyTitle CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(bool hasPeers READ hasPeers NOTIFY changed)
    Q_PROPERTY(QString summaryTitle READ summaryTitle CONSTANT)
    Q_PROPERTY(QString combinedText READ combinedText NOTIFY changed)
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY changed)
    Q_PROPERTY(QObject *addDevice READ addDeviceObject CONSTANT)
    Q_PROPERTY(QObject *detail READ detailObject NOTIFY detailChanged)

public:
    // The last-seen texts move on with the clock.
    static constexpr int kRefreshIntervalMs = 30000;
    static constexpr std::int64_t kOfflineAfterSeconds = 600;
    // A first sync normally comes within a minute of pairing; after this long the row stops
    // saying it is on its way.
    static constexpr std::int64_t kFirstSyncWaitSeconds = 120;

    struct Actions {
        std::function<void()> openSettings;
    };

    DevicesViewModel(DeviceSyncSource &source, UsageStore &usage, PeerTables &database, const Clock &clock,
                     std::shared_ptr<AppIconCache> icons, Actions actions, QObject *parent = nullptr);
    ~DevicesViewModel() override;

    // Seen, and more than 600 s ago.
    static bool isOffline(const TrustedPeer &peer, std::int64_t now);
    // "Not yet reporting", or "Last seen " and how long ago.
    static QString lastSeenText(const TrustedPeer &peer, std::int64_t now);
    // "3 minutes ago", "1 hour ago", "in 5 seconds": the largest whole unit, in full words.
    static QString relativeDescription(std::int64_t then, std::int64_t now);
    // The symbol of a platform: a phone for "ios", a bar phone for "android", a desktop
    // display for "windows", a laptop for anything else.
    static QString platformSymbol(const QString &platform);
    // The platform as people name it: "iOS", "Android", "Linux", "macOS", "Windows"; an unknown
    // wire value as it came.
    static QString platformName(const QString &platform);
    static DevicesSummary summary(std::uint64_t localDownload, std::uint64_t localUpload,
                                  const QList<TrustedPeer> &peers,
                                  const QHash<QString, PeerDailyUsage> &usageToday);
    // "This Computer + 1 of 2 paired devices".
    static QString summaryLine(int reporting, int paired);
    static DeviceRow row(const TrustedPeer &peer, const std::optional<PeerDailyUsage> &today, std::int64_t now);

    QString note() const;
    QString emptyTitle() const;
    QString emptyText() const;
    QString summaryTitle() const;
    bool hasPeers() const { return !m_rows.isEmpty(); }
    DevicesSummary summary() const { return m_summary; }
    QString combinedText() const;
    QString downloadText() const;
    QString uploadText() const;
    QString summaryLine() const;
    QList<DeviceRow> rows() const { return m_rows; }
    QVariantList rowList() const;

    AddDeviceViewModel &addDevice() const { return *m_addDevice; }
    QObject *addDeviceObject() const;
    // The detail sheet of the selected device, or null.
    PeerDetailViewModel *detail() const;
    QObject *detailObject() const;

public Q_SLOTS:
    void refresh();
    void openSettings();
    void openAddDevice();
    // Opens the detail sheet of a paired device; an unknown id does nothing.
    void selectPeer(const QString &deviceId);
    void closeDetail();

Q_SIGNALS:
    void changed();
    void detailChanged();

private:
    DeviceSyncSource &m_source;
    UsageStore &m_usage;
    PeerTables &m_database;
    const Clock &m_clock;
    Actions m_actions;
    AddDeviceViewModel *m_addDevice;
    QPointer<PeerDetailViewModel> m_detail;
    DevicesSummary m_summary;
    QList<DeviceRow> m_rows;
};

} // namespace brimly
