#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include "usage/DataPlanStatus.h"

#include <optional>

namespace brimly {

class KeyValueStore;
class LoginItem;

// The user's persistent choices. Every assignment notifies observers and is written to the
// settings store at once; "launchAtLogin" starts from the real login-item state.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool alertsEnabled READ alertsEnabled WRITE setAlertsEnabled NOTIFY alertsEnabledChanged)
    Q_PROPERTY(QList<double> dailyThresholdsGB READ dailyThresholdsGB WRITE setDailyThresholdsGB NOTIFY dailyThresholdsGBChanged)
    // QML sees the optional speed limit as a number or undefined.
    Q_PROPERTY(QVariant speedAlertMbps READ speedAlertMbpsVariant WRITE setSpeedAlertMbpsVariant NOTIFY speedAlertMbpsChanged)
    Q_PROPERTY(bool perAppTrackingEnabled READ perAppTrackingEnabled WRITE setPerAppTrackingEnabled NOTIFY perAppTrackingEnabledChanged)
    Q_PROPERTY(QString routerLanAddress READ routerLanAddress WRITE setRouterLanAddress NOTIFY routerLanAddressChanged)
    Q_PROPERTY(bool routerReconciliationEnabled READ routerReconciliationEnabled WRITE setRouterReconciliationEnabled NOTIFY routerReconciliationEnabledChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool hasSeenDashboardCoachmark READ hasSeenDashboardCoachmark WRITE setHasSeenDashboardCoachmark NOTIFY hasSeenDashboardCoachmarkChanged)
    Q_PROPERTY(bool planEnabled READ planEnabled WRITE setPlanEnabled NOTIFY planEnabledChanged)
    Q_PROPERTY(QVariant planAllowanceGB READ planAllowanceGBVariant NOTIFY planAllowanceGBChanged)
    Q_PROPERTY(int planResetDay READ planResetDay NOTIFY planResetDayChanged)
    Q_PROPERTY(bool planCountsUpload READ planCountsUpload WRITE setPlanCountsUpload NOTIFY planCountsUploadChanged)

public:
    // Where a home router usually answers, until the user names another address.
    static inline const QString kDefaultRouterLanAddress = QStringLiteral("192.168.0.1");

    AppSettings(KeyValueStore &defaults, LoginItem &loginItem, QObject *parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    bool alertsEnabled() const { return m_alertsEnabled; }
    // The threshold set, in ascending order without duplicates.
    QList<double> dailyThresholdsGB() const { return m_dailyThresholdsGB; }
    std::optional<double> speedAlertMbps() const { return m_speedAlertMbps; }
    bool perAppTrackingEnabled() const { return m_perAppTrackingEnabled; }
    QString routerLanAddress() const { return m_routerLanAddress; }
    bool routerReconciliationEnabled() const { return m_routerReconciliationEnabled; }
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    bool hasSeenDashboardCoachmark() const { return m_hasSeenDashboardCoachmark; }
    bool isInitializing() const { return m_isInitializing; }
    bool planEnabled() const { return m_planEnabled; }
    // Absent until the user names an allowance.
    std::optional<double> planAllowanceGB() const { return m_planAllowanceGB; }
    int planResetDay() const { return m_planResetDay; }
    bool planCountsUpload() const { return m_planCountsUpload; }
    // The plan in force: switched on and with an allowance.
    std::optional<DataPlanSettings> dataPlan() const;
    // The plan as stored, read without writing anything back (for commands that run beside
    // a running instance).
    static std::optional<DataPlanSettings> storedDataPlan(const KeyValueStore &store);
    // The store underneath, for state the screens keep between runs (the window's place).
    KeyValueStore &store() const { return m_defaults; }
    static bool isValidPlanAllowance(double gigabytes);
    static bool isValidPlanResetDay(int day);

    void setLaunchAtLogin(bool value);
    void setAlertsEnabled(bool value);
    void setDailyThresholdsGB(const QList<double> &values);
    void setSpeedAlertMbps(std::optional<double> value);
    void setPerAppTrackingEnabled(bool value);
    void setRouterLanAddress(const QString &value);
    void setRouterReconciliationEnabled(bool value);
    void setHasCompletedOnboarding(bool value);
    void setHasSeenDashboardCoachmark(bool value);
    void setPlanEnabled(bool value);
    // A value out of range is refused (false) and nothing changes.
    bool setPlanAllowanceGB(double gigabytes);
    bool setPlanResetDay(int day);
    void setPlanCountsUpload(bool value);

    QVariant speedAlertMbpsVariant() const;
    QVariant planAllowanceGBVariant() const;
    void setSpeedAlertMbpsVariant(const QVariant &value);

Q_SIGNALS:
    void launchAtLoginChanged();
    void alertsEnabledChanged();
    void dailyThresholdsGBChanged();
    void speedAlertMbpsChanged();
    void perAppTrackingEnabledChanged();
    void routerLanAddressChanged();
    void routerReconciliationEnabledChanged();
    void hasCompletedOnboardingChanged();
    void hasSeenDashboardCoachmarkChanged();
    void planEnabledChanged();
    void planAllowanceGBChanged();
    void planResetDayChanged();
    void planCountsUploadChanged();

private:
    void storeBool(const char *key, bool value);

    KeyValueStore &m_defaults;
    LoginItem &m_loginItem;
    bool m_launchAtLogin = false;
    bool m_alertsEnabled = true;
    QList<double> m_dailyThresholdsGB {10, 20};
    std::optional<double> m_speedAlertMbps;
    bool m_perAppTrackingEnabled = true;
    QString m_routerLanAddress = kDefaultRouterLanAddress;
    bool m_routerReconciliationEnabled = false;
    bool m_hasCompletedOnboarding = false;
    bool m_hasSeenDashboardCoachmark = false;
    bool m_planEnabled = false;
    std::optional<double> m_planAllowanceGB;
    int m_planResetDay = 1;
    bool m_planCountsUpload = true;
    bool m_isInitializing = true;
};

} // namespace brimly
