/*
 * Declares PeerDayPoint, one stored day of a peer's usage, and PeerDetailViewModel, which exposes
 * a device sheet to QML through properties. Properties that follow live data or user actions
 * notify with changed, and those derived from stored history notify with historyChanged; the
 * platform and the fixed texts are constant. The helpers that turn rows into points, pick the
 * chart's points and resolve the name are static, so they can be used without an instance.
 */
#pragma once

#include "sync/TrustedPeer.h"
#include "ui/ChartScale.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace brimly {

class Clock;
class PeerTables;
class DeviceSyncSource;
class UsageCalendarModel;
class UsageStore;

// One parsed day of history: id keeps the stored key, used for the calendar's totals, and date is
// its parsed form.
struct PeerDayPoint {
    QString id; // day key
    QDate date;
    quint64 downloadBytes = 0;
    quint64 uploadBytes = 0;
    // Download plus upload; used for the chart bars, the calendar totals and the summary's peak.
    quint64 total() const { return downloadBytes + uploadBytes; }
    bool operator==(const PeerDayPoint &) const = default;
};

// One paired device's sheet: its current name, today's report, the Sync Now action, its
// stored history as a 30-bar chart and a calendar, renaming and removal.
class PeerDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString platformSymbol READ platformSymbol CONSTANT)
    Q_PROPERTY(QString platformName READ platformName CONSTANT)
    Q_PROPERTY(bool hasToday READ hasToday NOTIFY changed)
    Q_PROPERTY(QString todayTotalText READ todayTotalText NOTIFY changed)
    Q_PROPERTY(QString todayDownloadText READ todayDownloadText NOTIFY changed)
    Q_PROPERTY(QString todayUploadText READ todayUploadText NOTIFY changed)
    Q_PROPERTY(bool canSync READ canSync CONSTANT)
    Q_PROPERTY(QString syncExplanation READ syncExplanation CONSTANT)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY changed)
    Q_PROPERTY(bool syncFailed READ syncFailed NOTIFY changed)
    Q_PROPERTY(QString syncFailedText READ syncFailedText CONSTANT)
    Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY historyChanged)
    Q_PROPERTY(QString historyEmptyText READ historyEmptyText CONSTANT)
    Q_PROPERTY(int chartSlotCount READ chartSlotCount NOTIFY historyChanged)
    Q_PROPERTY(QVariantList chartBars READ chartBars NOTIFY historyChanged)
    Q_PROPERTY(QVariantList chartTicks READ chartTicks NOTIFY historyChanged)
    Q_PROPERTY(QVariantList chartDateLabels READ chartDateLabels NOTIFY historyChanged)
    // The chart in words, for screen readers.
    Q_PROPERTY(QString chartSummary READ chartSummary NOTIFY historyChanged)
    Q_PROPERTY(QObject *calendar READ calendarObject CONSTANT)
    Q_PROPERTY(bool isRenaming READ isRenaming NOTIFY changed)
    Q_PROPERTY(QString renameText READ renameText WRITE setRenameText NOTIFY changed)
    Q_PROPERTY(bool showRemoveConfirm READ showRemoveConfirm NOTIFY changed)
    Q_PROPERTY(QString removeMessage READ removeMessage CONSTANT)

public:
    // The number of stored days that chartPoints keeps for the chart.
    static constexpr int kChartEntries = 30;

    // The source, usage store, tables and clock are held by reference and must outlive the model;
    // the close callback is called by close(), including after a removal ends.
    PeerDetailViewModel(DeviceSyncSource &source, UsageStore &usage, PeerTables &database, const Clock &clock,
                        TrustedPeer peer, std::function<void()> close, QObject *parent = nullptr);
    ~PeerDetailViewModel() override;

    // Stored days, oldest first; rows whose key is not a date are left out.
    static QList<PeerDayPoint> historyFrom(const QList<PeerDailyUsage> &rows);
    // The last 30 stored days (not calendar days).
    static QList<PeerDayPoint> chartPoints(const QList<PeerDayPoint> &history);
    // The name in the published peer list, else the one the sheet was opened with.
    static QString currentName(const QList<TrustedPeer> &peers, const TrustedPeer &opened);

    const TrustedPeer &peer() const { return m_peer; }
    const QList<PeerDayPoint> &history() const { return m_history; }
    QString name() const;
    QString platformSymbol() const;
    QString platformName() const;
    std::optional<PeerDailyUsage> today() const;
    // Calls today(), which copies the source's map each time.
    bool hasToday() const { return today().has_value(); }
    QString todayTotalText() const;
    QString todayDownloadText() const;
    QString todayUploadText() const;
    // Phones of the "ios" platform only sync when their app is opened.
    bool canSync() const;
    QString syncExplanation() const;
    bool isSyncing() const { return m_isSyncing; }
    bool syncFailed() const { return m_syncFailed; }
    QString syncFailedText() const;
    bool hasHistory() const { return !m_history.isEmpty(); }
    QString historyEmptyText() const;
    int chartSlotCount() const { return m_chartSlotCount; }
    QVariantList chartBars() const { return m_chartBars; }
    // "Last 30 days with data, 30 days, highest Tuesday 5 March, 700.0 MB".
    QString chartSummary() const;
    // Ticks come from the scale that rebuildChart computed for the largest bar.
    QVariantList chartTicks() const { return m_chartScale.ticksAsVariantList(); }
    QVariantList chartDateLabels() const { return m_chartDateLabels; }
    const ChartScale &chartScale() const { return m_chartScale; }
    // The calendar is created in the constructor, so this reference is always valid while the
    // model lives.
    UsageCalendarModel &calendar() const { return *m_calendar; }
    QObject *calendarObject() const;
    bool isRenaming() const { return m_isRenaming; }
    QString renameText() const { return m_renameText; }
    void setRenameText(const QString &text);
    bool showRemoveConfirm() const { return m_showRemoveConfirm; }
    QString removeMessage() const;

public Q_SLOTS:
    // Reloads the stored history.
    void refresh();
    // Starts a sync unless one is already running or the platform cannot sync.
    void runSyncNow();
    void beginRename();
    void cancelRename();
    void saveRename();
    void askRemove();
    void cancelRemove();
    // Hides the confirmation and starts the removal; the sheet closes when the removal ends.
    void confirmRemove();
    void close();

Q_SIGNALS:
    // Covers the name, today's figures, the sync state, the rename state and the removal
    // confirmation.
    void changed();
    // Emitted by refresh once the history, the calendar totals and the chart have been rebuilt.
    void historyChanged();

private:
    QDate todayDate() const;
    void rebuildChart();
    // Coroutines started by runSyncNow and confirmRemove.
    QCoro::Task<> syncNow();
    QCoro::Task<> remove();

    DeviceSyncSource &m_source;
    UsageStore &m_usage;
    PeerTables &m_database;
    const Clock &m_clock;
    TrustedPeer m_peer;
    std::function<void()> m_close;
    // Shared with running coroutines and set to false by the destructor, so a coroutine that
    // resumes after destruction returns early.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // A child of this model, deleted with it.
    UsageCalendarModel *m_calendar;
    // Oldest first, filled by refresh.
    QList<PeerDayPoint> m_history;
    ChartScale m_chartScale;
    // Calendar days from the first to the last charted point, inclusive; 0 without history.
    int m_chartSlotCount = 0;
    // One map per charted point, with slot, fraction, today and tooltip.
    QVariantList m_chartBars;
    // Maps of slot and short date text, about five along the axis.
    QVariantList m_chartDateLabels;
    // True from the start of a sync until its result arrives; it blocks runSyncNow.
    bool m_isSyncing = false;
    // Set when the last sync did not reach the device.
    bool m_syncFailed = false;
    bool m_isRenaming = false;
    QString m_renameText;
    bool m_showRemoveConfirm = false;
    // True while removeTrust is being awaited; it blocks confirmRemove.
    bool m_removing = false;
};

} // namespace brimly
