#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace brimly {

class AppSettings;
class AppUsageSource;
class DataPlanSettingsModel;
class UsageStore;

// The settings sheet: every control writes through to the settings at once; the two text
// fields keep their own text and refuse what does not parse, with a message.
class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool perAppTrackingEnabled READ perAppTrackingEnabled WRITE setPerAppTrackingEnabled NOTIFY perAppTrackingEnabledChanged)
    Q_PROPERTY(bool alertsEnabled READ alertsEnabled WRITE setAlertsEnabled NOTIFY alertsEnabledChanged)
    Q_PROPERTY(QVariantList presetThresholds READ presetThresholds NOTIFY thresholdsChanged)
    Q_PROPERTY(QVariantList customThresholds READ customThresholds NOTIFY thresholdsChanged)
    Q_PROPERTY(QString customThresholdText READ customThresholdText WRITE setCustomThresholdText NOTIFY customThresholdTextChanged)
    Q_PROPERTY(bool canAddCustomThreshold READ canAddCustomThreshold NOTIFY customThresholdTextChanged)
    Q_PROPERTY(QString customThresholdError READ customThresholdError NOTIFY customThresholdErrorChanged)
    Q_PROPERTY(bool speedAlertEnabled READ speedAlertEnabled WRITE setSpeedAlertEnabled NOTIFY speedAlertEnabledChanged)
    Q_PROPERTY(QString speedAlertText READ speedAlertText WRITE setSpeedAlertText NOTIFY speedAlertTextChanged)
    Q_PROPERTY(QString speedAlertError READ speedAlertError NOTIFY speedAlertTextChanged)
    Q_PROPERTY(bool showResetConfirmation READ showResetConfirmation WRITE setShowResetConfirmation NOTIFY showResetConfirmationChanged)
    Q_PROPERTY(bool canOpenHistory READ canOpenHistory CONSTANT)
    Q_PROPERTY(QString dataCaption READ dataCaption CONSTANT)
    Q_PROPERTY(QObject *dataPlan READ dataPlanObject CONSTANT)

public:
    static constexpr double kPresetThresholdsGB[] = {5, 10, 20, 50};

    struct Actions {
        std::function<void()> openHistory; // absent: no "History" button
        std::function<void()> afterReset;  // the screens that show totals reload them
    };

    // apps may be null: the tracking toggle then only records the choice.
    SettingsViewModel(AppSettings &settings, UsageStore &usage, AppUsageSource *apps,
                      Actions actions, QObject *parent = nullptr);

    // A number typed by the user: the locale's decimal separator or ".", no grouping, finite.
    static std::optional<double> parseNumber(const QString &text, const QLocale &locale = QLocale());
    // "10 GB" for whole values, else one decimal in the locale's notation.
    static QString thresholdLabel(double gigabytes, const QLocale &locale = QLocale());
    static bool isPreset(double gigabytes);

    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool perAppTrackingEnabled() const;
    void setPerAppTrackingEnabled(bool value);
    bool alertsEnabled() const;
    void setAlertsEnabled(bool value);

    QVariantList presetThresholds() const;
    QVariantList customThresholds() const;
    QString customThresholdText() const { return m_customThresholdText; }
    void setCustomThresholdText(const QString &text);
    bool canAddCustomThreshold() const { return parseNumber(m_customThresholdText).has_value(); }
    QString customThresholdError() const { return m_customThresholdError; }

    bool speedAlertEnabled() const { return m_speedAlertEnabled; }
    void setSpeedAlertEnabled(bool value);
    QString speedAlertText() const { return m_speedAlertText; }
    void setSpeedAlertText(const QString &text);
    QString speedAlertError() const { return m_speedAlertError; }

    bool showResetConfirmation() const { return m_showResetConfirmation; }
    void setShowResetConfirmation(bool value);
    bool canOpenHistory() const { return bool(m_actions.openHistory); }
    QString dataCaption() const;
    DataPlanSettingsModel &dataPlan() const { return *m_dataPlan; }
    QObject *dataPlanObject() const;

public Q_SLOTS:
    // The sheet appeared: the speed field starts from the stored limit.
    void appeared();
    void setPresetThreshold(double gigabytes, bool on);
    void addCustomThreshold();
    void removeThreshold(double gigabytes);
    // "Delete All History" in the confirmation.
    void confirmReset();
    void openHistory();

Q_SIGNALS:
    void launchAtLoginChanged();
    void perAppTrackingEnabledChanged();
    void alertsEnabledChanged();
    void thresholdsChanged();
    void customThresholdTextChanged();
    void customThresholdErrorChanged();
    void speedAlertEnabledChanged();
    void speedAlertTextChanged();
    void showResetConfirmationChanged();

private:
    void setCustomThresholdError(const QString &text);

    AppSettings &m_settings;
    UsageStore &m_usage;
    AppUsageSource *m_apps;
    Actions m_actions;
    QString m_customThresholdText;
    QString m_customThresholdError;
    bool m_speedAlertEnabled = false;
    QString m_speedAlertText;
    QString m_speedAlertError;
    bool m_showResetConfirmation = false;
    DataPlanSettingsModel *m_dataPlan;
};

} // namespace brimly
