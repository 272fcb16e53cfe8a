/*
 * Backs the settings sheet: the toggles read and write the shared AppSettings directly, while the
 * custom threshold and speed limit fields keep their own text, parse it with parseNumber and write
 * a value only once it parses and is above zero. Signals from AppSettings are relayed, so the
 * sheet also redraws when a setting changes elsewhere, and the threshold lists refresh only
 * through the dailyThresholdsGB signal, never by direct emits here. appeared() reloads the speed
 * field and the data plan model from storage and already runs once in the constructor. Reset and
 * history go through the optional Actions callbacks.
 */
#include "ui/SettingsViewModel.h"

#include "ui/AppUsageSource.h"
#include "ui/ComputerNoun.h"
#include "ui/DataPlanSettingsModel.h"
#include "usage/AppSettings.h"
#include "usage/UsageStore.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace brimly {

// The data plan model is parented to this object, so Qt deletes it with the view model; m_dataPlan
// is a plain pointer that relies on that ownership.
SettingsViewModel::SettingsViewModel(AppSettings &settings, UsageStore &usage, AppUsageSource *apps,
                                     Actions actions, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_usage(usage)
    , m_apps(apps)
    , m_actions(std::move(actions))
    , m_dataPlan(new DataPlanSettingsModel(settings, this))
{
    connect(&m_settings, &AppSettings::launchAtLoginChanged, this, &SettingsViewModel::launchAtLoginChanged);
    connect(&m_settings, &AppSettings::perAppTrackingEnabledChanged, this,
            &SettingsViewModel::perAppTrackingEnabledChanged);
    connect(&m_settings, &AppSettings::alertsEnabledChanged, this, &SettingsViewModel::alertsEnabledChanged);
    // Both presetThresholds and customThresholds notify through thresholdsChanged, so one settings
    // write refreshes both lists.
    connect(&m_settings, &AppSettings::dailyThresholdsGBChanged, this, &SettingsViewModel::thresholdsChanged);
    // Runs before any view is bound, so the speed fields start from the stored limit; the signals
    // it emits reach no one yet.
    appeared();
}

std::optional<double> SettingsViewModel::parseNumber(const QString &text, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Grouping is refused so that "1.5" in a locale that groups with "." is not read as 15.
    QLocale local = locale;
    local.setNumberOptions(QLocale::RejectGroupSeparator);
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    // The user's locale is tried first, then C: in a locale with "," decimals and "." grouping,
    // "1,5" reads as 1.5 there, "1.5" fails there (grouping refused) and reads as 1.5 in C. In an
    // English locale "1,5" fails both and yields nothing.
    double value = local.toDouble(trimmed, &ok);
    if (!ok)
        value = c.toDouble(trimmed, &ok);
    // Infinite or NaN results are refused as well, so neither can reach the stored settings.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString SettingsViewModel::thresholdLabel(double gigabytes, const QLocale &locale)
{
    // Whole values skip the locale and print as integers, so 1000 gives "1000 GB" with no
    // grouping; the 1e15 bound keeps the cast to qint64 in range. Other values get one decimal,
    // e.g. 2.5 gives "2,5 GB" in a locale with comma decimals.
    if (gigabytes == std::floor(gigabytes) && std::abs(gigabytes) < 1e15)
        return QStringLiteral("%1 GB").arg(static_cast<qint64>(gigabytes));
    return locale.toString(gigabytes, 'f', 1) + QStringLiteral(" GB");
}

bool SettingsViewModel::isPreset(double gigabytes)
{
    // Exact comparison: only values equal to 5, 10, 20 or 50 count, so 10.0 is a preset and 10.01
    // is custom.
    return std::find(std::begin(kPresetThresholdsGB), std::end(kPresetThresholdsGB), gigabytes)
        != std::end(kPresetThresholdsGB);
}

bool SettingsViewModel::launchAtLogin() const
{
    return m_settings.launchAtLogin();
}

void SettingsViewModel::setLaunchAtLogin(bool value)
{
    m_settings.setLaunchAtLogin(value);
}

bool SettingsViewModel::perAppTrackingEnabled() const
{
    return m_settings.perAppTrackingEnabled();
}

void SettingsViewModel::setPerAppTrackingEnabled(bool value)
{
    // Measured before the write, so sampling is switched only on a real change; with no app source
    // the choice is just stored.
    const bool changed = value != m_settings.perAppTrackingEnabled();
    m_settings.setPerAppTrackingEnabled(value);
    if (changed && m_apps)
        m_apps->setSampling(value);
}

bool SettingsViewModel::alertsEnabled() const
{
    return m_settings.alertsEnabled();
}

void SettingsViewModel::setAlertsEnabled(bool value)
{
    m_settings.setAlertsEnabled(value);
}

QVariantList SettingsViewModel::presetThresholds() const
{
    // A preset is checked when the stored list holds exactly that value.
    const QList<double> chosen = m_settings.dailyThresholdsGB();
    QVariantList list;
    for (double value : kPresetThresholdsGB)
        list.append(QVariantMap {{QStringLiteral("value"), value},
                                 {QStringLiteral("label"), thresholdLabel(value)},
                                 {QStringLiteral("checked"), chosen.contains(value)}});
    return list;
}

QVariantList SettingsViewModel::customThresholds() const
{
    QList<double> custom;
    // Custom entries are the stored values that are not presets, listed in ascending order
    // whatever order they were added in.
    for (double value : m_settings.dailyThresholdsGB()) {
        if (!isPreset(value))
            custom.append(value);
    }
    std::sort(custom.begin(), custom.end());
    QVariantList list;
    for (double value : custom)
        list.append(QVariantMap {{QStringLiteral("value"), value}, {QStringLiteral("label"), thresholdLabel(value)}});
    return list;
}

void SettingsViewModel::setCustomThresholdText(const QString &text)
{
    // Returning on equal text keeps a two-way binding from emitting a change for its own echo.
    if (text == m_customThresholdText)
        return;
    m_customThresholdText = text;
    // A message only for text that can never become a number; half-typed input is left alone.
    setCustomThresholdError(!text.trimmed().isEmpty() && !parseNumber(text)
                                ? QStringLiteral("Enter a number of gigabytes, such as %1.")
                                      .arg(QLocale().toString(2.5, 'f', 1))
                                : QString());
    Q_EMIT customThresholdTextChanged();
}

void SettingsViewModel::setCustomThresholdError(const QString &text)
{
    if (text == m_customThresholdError)
        return;
    m_customThresholdError = text;
    Q_EMIT customThresholdErrorChanged();
}

void SettingsViewModel::setPresetThreshold(double gigabytes, bool on)
{
    QList<double> values = m_settings.dailyThresholdsGB();
    // Turning on a value already stored, or off one not stored, writes nothing, so the list never
    // gains duplicates from here.
    if (on == values.contains(gigabytes))
        return;
    if (on)
        values.append(gigabytes);
    else
        values.removeAll(gigabytes);
    m_settings.setDailyThresholdsGB(values);
}

void SettingsViewModel::addCustomThreshold()
{
    // Text that does not parse adds nothing; its message was already set while typing and
    // canAddCustomThreshold is false.
    const std::optional<double> value = parseNumber(m_customThresholdText);
    if (!value)
        return;
    // Zero or negative limits get their own message and the text stays in the field for
    // correction.
    if (*value <= 0) {
        setCustomThresholdError(QStringLiteral("Enter a limit greater than 0 GB."));
        return;
    }
    QList<double> values = m_settings.dailyThresholdsGB();
    // A duplicate is not stored twice, yet the field is still cleared as though it were added.
    if (!values.contains(*value)) {
        values.append(*value);
        m_settings.setDailyThresholdsGB(values);
    }
    // The text is cleared without setCustomThresholdText, so its change signal is emitted by hand
    // below.
    m_customThresholdText.clear();
    setCustomThresholdError(QString());
    Q_EMIT customThresholdTextChanged();
}

void SettingsViewModel::removeThreshold(double gigabytes)
{
    // setPresetThreshold does not check for presets, so this also removes custom values.
    setPresetThreshold(gigabytes, false);
}

void SettingsViewModel::setSpeedAlertEnabled(bool value)
{
    if (value == m_speedAlertEnabled)
        return;
    m_speedAlertEnabled = value;
    // Turning the alert on stores nothing; a limit is written only once valid text is typed.
    if (!value) {
        // Left in the field, an old number would look like a limit that is no longer set.
        m_settings.setSpeedAlertMbps(std::nullopt);
        m_speedAlertText.clear();
        m_speedAlertError.clear();
        Q_EMIT speedAlertTextChanged();
    }
    Q_EMIT speedAlertEnabledChanged();
}

void SettingsViewModel::setSpeedAlertText(const QString &text)
{
    if (text == m_speedAlertText)
        return;
    m_speedAlertText = text;
    const std::optional<double> value = parseNumber(text);
    // A limit of zero or less would fire on every update, so it is refused like letters.
    if (value && *value > 0) {
        // Written on every edit: typing "250" stores 2, then 25, then 250.
        m_settings.setSpeedAlertMbps(value);
        m_speedAlertError.clear();
    } else {
        // Invalid or empty text clears any stored limit, so an old limit never stays active behind
        // a bad entry.
        m_settings.setSpeedAlertMbps(std::nullopt);
        m_speedAlertError = text.trimmed().isEmpty()
            ? QString()
            : QStringLiteral("Enter a speed above 0 Mbps, such as 250. No limit is set until then.");
    }
    Q_EMIT speedAlertTextChanged();
}

void SettingsViewModel::setShowResetConfirmation(bool value)
{
    if (value == m_showResetConfirmation)
        return;
    m_showResetConfirmation = value;
    Q_EMIT showResetConfirmationChanged();
}

QString SettingsViewModel::dataCaption() const
{
    return QStringLiteral("Your usage history stays on this %1.").arg(ComputerNoun::lowercase());
}

void SettingsViewModel::appeared()
{
    const std::optional<double> limit = m_settings.speedAlertMbps();
    m_speedAlertEnabled = limit.has_value();
    // Shown rounded to a whole number, e.g. a stored 250.6 appears as "251"; the stored value is
    // not rewritten until the field is edited.
    m_speedAlertText = limit ? QString::number(static_cast<qint64>(std::llround(*limit))) : QString();
    m_speedAlertError.clear();
    Q_EMIT speedAlertEnabledChanged();
    Q_EMIT speedAlertTextChanged();
    m_dataPlan->reload();
}

void SettingsViewModel::confirmReset()
{
    // The confirmation is hidden before the data is deleted and before afterReset lets other
    // screens reload.
    setShowResetConfirmation(false);
    m_usage.resetAllData();
    if (m_actions.afterReset)
        m_actions.afterReset();
}

void SettingsViewModel::openHistory()
{
    if (m_actions.openHistory)
        m_actions.openHistory();
}

QObject *SettingsViewModel::dataPlanObject() const
{
    // Exposed as QObject so the sheet can bind to the data plan model through a property.
    return m_dataPlan;
}

} // namespace brimly
