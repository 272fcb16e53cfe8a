#pragma once

#include "apps/AppUsageTables.h"
#include "ui/KeyedListModel.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace brimly {

class AppIconCache;
class AppUsageSource;
struct LiveAppUsage;

// One application in a section of the Apps screen.
struct AppDisplayRow {
    QString key; // live: the application id; stored: bundle identifier, else the name
    QString name;
    std::optional<QString> bundleID;
    quint64 download = 0;
    quint64 upload = 0;
    QImage icon;
};

struct AppSection {
    QString title;
    QString subtitle;
    QList<AppDisplayRow> rows; // filtered
    QString emptyText;         // shown when rows is empty
};

// The Apps screen: applications using the network now, today and this month, with a name
// search, a switch for background services and pausing. refresh() reloads the stored totals (on
// appearance and every 15 s); the live section follows the store.
class AppsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool showSystemProcesses READ showSystemProcesses WRITE setShowSystemProcesses NOTIFY showSystemProcessesChanged)
    // The screen as one list (section headers, application rows, empty texts and paused keys),
    // updated in place so the view keeps its position, selection and an open row menu.
    Q_PROPERTY(QObject *list READ listObject CONSTANT)
    // Whether the list has rows to choose (applications or paused keys), not only texts.
    Q_PROPERTY(bool hasChoices READ hasChoices NOTIFY hasChoicesChanged)
    Q_PROPERTY(QString trackingNote READ trackingNote CONSTANT)

public:
    static constexpr int kRefreshIntervalMs = 15000;
    static constexpr int kStoredLimit = 1000;
    static constexpr int kLiveLimit = 15;

    struct Actions {
        std::function<void()> openSettings;
    };

    // apps may be null (no per-application store): every section is empty.
    AppsViewModel(AppUsageSource *apps, std::shared_ptr<AppIconCache> icons, Actions actions,
                  QObject *parent = nullptr);
    ~AppsViewModel() override;

    // Background services of a Linux desktop that are hidden until the user asks for them;
    // matched against the whole name only.
    static const QSet<QString> &systemNoiseNames();
    static QList<AppDisplayRow> rowsFrom(const QList<LiveAppUsage> &live);
    static QList<AppDisplayRow> rowsFrom(const QList<AppUsageTotal> &totals);
    static QList<AppDisplayRow> filtered(const QList<AppDisplayRow> &rows, const QStringList &ignoredKeys,
                                         bool showSystemProcesses, const QString &searchText);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool showSystemProcesses() const { return m_showSystemProcesses; }
    void setShowSystemProcesses(bool show);

    // "Right Now", "Today" and "This Month" as they are shown.
    QList<AppSection> sections() const;
    // The "Paused" section's keys, ascending; the section is shown only when not empty.
    QStringList pausedKeys() const;

    KeyedListModel &list() const { return *m_list; }
    QObject *listObject() const;
    bool hasChoices() const { return m_hasChoices; }
    QString trackingNote() const;

public Q_SLOTS:
    void refresh();
    void pause(const QString &appKey);
    void resume(const QString &appKey);
    void openSettings();

Q_SIGNALS:
    void searchTextChanged();
    void showSystemProcessesChanged();
    void hasChoicesChanged();

private:
    void updateLive();
    void rebuildEntries();
    QList<AppDisplayRow> withIcons(QList<AppDisplayRow> rows, const QString &prefix);

    AppUsageSource *m_apps;
    std::shared_ptr<AppIconCache> m_icons;
    Actions m_actions;
    QString m_searchText;
    bool m_showSystemProcesses = false;
    QList<AppDisplayRow> m_live;
    QList<AppDisplayRow> m_today;
    QList<AppDisplayRow> m_month;
    QHash<QString, QString> m_iconSources; // cache key -> image URL
    KeyedListModel *m_list;
    bool m_hasChoices = false;
};

} // namespace brimly
