#pragma once

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

namespace brimly {

class DataPlanCardModel;
class UsageStore;

// The tray item: the live download and upload rates in its tooltip and drawn into its icon,
// refreshed once per sample, as soon as the event loop runs after it. A click asks for the
// panel; the context menu offers "Open Dashboard" and "Quit Brimly".
class MenuBarLabel : public QObject {
    Q_OBJECT

public:
    explicit MenuBarLabel(UsageStore &usage, QObject *parent = nullptr);

    void show();
    // With a plan set, the tooltip also says how much of it is left.
    void setDataPlan(DataPlanCardModel *plan);

    QString downloadText() const { return m_downloadText; }
    QString uploadText() const { return m_uploadText; }
    QString toolTip() const;
    QIcon icon() const { return m_icon; }
    QSystemTrayIcon &trayIcon() { return m_tray; }
    QMenu &contextMenu() { return m_menu; }

    // "1.50 KB/s": a rate in bytes per second, negative values as 0, fractions dropped.
    static QString rateText(double bytesPerSecond);
    // The short form that fits the icon, at most four characters: "0B", "512B", "1.5K", "15K",
    // "999K", "1.0M" (from 1000 of a unit on), "2.0G".
    static QString compactRate(double bytesPerSecond);
    // A square icon of the given pixel size with both rates on a dark badge.
    static QImage renderIcon(const QString &download, const QString &upload, int size);

Q_SIGNALS:
    // The tray icon was clicked; anchor is its screen area when the tray reports one.
    void panelRequested(const QRect &anchor);
    void openDashboardRequested();
    void quitRequested();

private:
    void scheduleRefresh();
    void refresh();

    UsageStore &m_usage;
    QSystemTrayIcon m_tray;
    QMenu m_menu;
    QIcon m_icon;
    QString m_downloadText;
    QString m_uploadText;
    QString m_iconDownload;
    QString m_iconUpload;
    QPointer<DataPlanCardModel> m_plan;
    bool m_refreshPending = false;
};

} // namespace brimly
