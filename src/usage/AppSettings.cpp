/*
 * Holds the app's settings in memory and mirrors each one into a key-value store as it is set. The
 * constructor reads every key and accepts a value only if its type, and for the plan its range, is
 * right; otherwise it falls back to a default. It then writes the result back through the same
 * setters. Setters write and emit their signal even when the value is unchanged, except
 * setLaunchAtLogin, which acts only on a real change after construction.
 */
#include "usage/AppSettings.h"

#include "platform/KeyValueStore.h"
#include "platform/LoginItem.h"
#include "services/LaunchAtLoginService.h"

#include <algorithm>
#include <cmath>

namespace brimly {

namespace {

bool isNumber(const QVariant &v)
{
    // Only real numeric types count. A string such as "10", or a bool, is rejected even though
    // QVariant could convert it.
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

std::optional<bool> storedBool(const KeyValueStore &store, const char *key)
{
    const QVariant v = store.value(QString::fromLatin1(key));
    // Only a stored bool is accepted; an integer 1 is not.
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

std::optional<QList<double>> storedNumberArray(const KeyValueStore &store, const char *key)
{
    const QVariant v = store.value(QString::fromLatin1(key));
    if (v.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    QList<double> values;
    for (const QVariant &item : v.toList()) {
        // One non-numeric item rejects the whole list; an empty list is accepted.
        if (!isNumber(item))
            return std::nullopt;
        values.append(item.toDouble());
    }
    return values;
}

// The plan's stored values, each absent when missing, of the wrong type or out of range.
struct StoredPlan {
    std::optional<bool> enabled;
    std::optional<double> allowanceGB;
    std::optional<int> resetDay;
    std::optional<bool> countsUpload;
};

StoredPlan storedPlan(const KeyValueStore &store)
{
    StoredPlan plan;
    plan.enabled = storedBool(store, "planEnabled");
    plan.countsUpload = storedBool(store, "planCountsUpload");
    const QVariant allowance = store.value(QStringLiteral("planAllowanceGB"));
    if (isNumber(allowance) && AppSettings::isValidPlanAllowance(allowance.toDouble()))
        plan.allowanceGB = allowance.toDouble();
    const QVariant day = store.value(QStringLiteral("planResetDay"));
    // The day must be a whole number from 1 to 31: 15.0 is accepted, 15.5 is not.
    if (isNumber(day) && day.toDouble() == std::floor(day.toDouble()) && AppSettings::isValidPlanResetDay(int(day.toDouble())))
        plan.resetDay = int(day.toDouble());
    return plan;
}

QList<double> asSet(QList<double> values)
{
    // Sorts ascending and drops duplicates, so {20, 10, 20} becomes {10, 20}.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

} // namespace

AppSettings::AppSettings(KeyValueStore &defaults, LoginItem &loginItem, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_loginItem(loginItem)
{
    // Stored values of the wrong type are replaced by defaults below; remember whether any
    // were, so the user's file can be kept before it is rewritten.
    bool replacedStoredValue = false;
    const auto present = [&](const char *key) { return m_defaults.contains(QString::fromLatin1(key)); };
    const auto storedBoolOr = [&](const char *key, bool fallback) {
        const std::optional<bool> stored = storedBool(m_defaults, key);
        // A missing key does not count as a replacement; only a key that is present but unreadable
        // does.
        replacedStoredValue |= !stored && present(key);
        return stored.value_or(fallback);
    };

    // Defaults written back on a first start reach the store in one write.
    const KeyValueBatch batch(m_defaults);
    // Taken from the system login item rather than the store. While initialising, the setter
    // neither writes nor calls the service.
    setLaunchAtLogin(m_loginItem.status() == LoginItem::Status::Enabled);
    setAlertsEnabled(storedBoolOr("alertsEnabled", true));
    const auto thresholds = storedNumberArray(m_defaults, "dailyThresholdsGB");
    replacedStoredValue |= !thresholds && present("dailyThresholdsGB");
    setDailyThresholdsGB(thresholds.value_or(QList<double> {10, 20}));
    const QVariant speed = m_defaults.value(QStringLiteral("speedAlertMbps"));
    replacedStoredValue |= speed.isValid() && !isNumber(speed);
    // Any numeric speed is kept. None, or a non-number, clears the alert and removes the key.
    setSpeedAlertMbps(isNumber(speed) ? std::optional<double>(speed.toDouble()) : std::nullopt);
    setPerAppTrackingEnabled(storedBoolOr("perAppTrackingEnabled", true));
    const QVariant address = m_defaults.value(QStringLiteral("routerLanAddress"));
    const bool addressIsText = address.metaType().id() == QMetaType::QString;
    replacedStoredValue |= address.isValid() && !addressIsText;
    setRouterLanAddress(addressIsText ? address.toString() : kDefaultRouterLanAddress);
    setRouterReconciliationEnabled(storedBoolOr("routerReconciliationEnabled", false));
    setHasCompletedOnboarding(storedBoolOr("hasCompletedOnboarding", false));
    setHasSeenDashboardCoachmark(storedBoolOr("hasSeenDashboardCoachmark", false));
    const StoredPlan plan = storedPlan(m_defaults);
    replacedStoredValue |= (!plan.enabled && present("planEnabled")) || (!plan.allowanceGB && present("planAllowanceGB"))
        || (!plan.resetDay && present("planResetDay")) || (!plan.countsUpload && present("planCountsUpload"));
    setPlanEnabled(plan.enabled.value_or(false));
    if (plan.allowanceGB)
        setPlanAllowanceGB(*plan.allowanceGB);
    else
        m_defaults.remove(QStringLiteral("planAllowanceGB"));
    setPlanResetDay(plan.resetDay.value_or(1));
    setPlanCountsUpload(plan.countsUpload.value_or(true));
    if (replacedStoredValue)
        m_defaults.keepOriginalCopy();
    // From here on, setLaunchAtLogin writes through and updates the login item.
    m_isInitializing = false;
}

void AppSettings::storeBool(const char *key, bool value)
{
    m_defaults.setValue(QString::fromLatin1(key), value);
}

void AppSettings::setLaunchAtLogin(bool value)
{
    const bool changed = value != m_launchAtLogin;
    m_launchAtLogin = value;
    // Only a real change after construction touches the store and the login item; the signal is
    // emitted in every case.
    if (!m_isInitializing && changed) {
        storeBool("launchAtLogin", value);
        LaunchAtLoginService::setEnabled(m_loginItem, value);
    }
    Q_EMIT launchAtLoginChanged();
}

void AppSettings::setAlertsEnabled(bool value)
{
    m_alertsEnabled = value;
    storeBool("alertsEnabled", value);
    Q_EMIT alertsEnabledChanged();
}

void AppSettings::setDailyThresholdsGB(const QList<double> &values)
{
    // Stored in the normalised order, so what is read back matches m_dailyThresholdsGB.
    m_dailyThresholdsGB = asSet(values);
    QVariantList stored;
    for (double v : m_dailyThresholdsGB)
        stored.append(v);
    m_defaults.setValue(QStringLiteral("dailyThresholdsGB"), stored);
    Q_EMIT dailyThresholdsGBChanged();
}

void AppSettings::setSpeedAlertMbps(std::optional<double> value)
{
    m_speedAlertMbps = value;
    if (value)
        m_defaults.setValue(QStringLiteral("speedAlertMbps"), *value);
    else
        m_defaults.remove(QStringLiteral("speedAlertMbps"));
    Q_EMIT speedAlertMbpsChanged();
}

QVariant AppSettings::speedAlertMbpsVariant() const
{
    // No alert is reported as an invalid QVariant.
    return m_speedAlertMbps ? QVariant(*m_speedAlertMbps) : QVariant();
}

void AppSettings::setSpeedAlertMbpsVariant(const QVariant &value)
{
    // Anything that is not a numeric type, such as an invalid QVariant or a string, clears the
    // alert.
    setSpeedAlertMbps(isNumber(value) ? std::optional<double>(value.toDouble()) : std::nullopt);
}

void AppSettings::setPerAppTrackingEnabled(bool value)
{
    m_perAppTrackingEnabled = value;
    storeBool("perAppTrackingEnabled", value);
    Q_EMIT perAppTrackingEnabledChanged();
}

void AppSettings::setRouterLanAddress(const QString &value)
{
    m_routerLanAddress = value;
    m_defaults.setValue(QStringLiteral("routerLanAddress"), value);
    Q_EMIT routerLanAddressChanged();
}

void AppSettings::setRouterReconciliationEnabled(bool value)
{
    m_routerReconciliationEnabled = value;
    storeBool("routerReconciliationEnabled", value);
    Q_EMIT routerReconciliationEnabledChanged();
}

void AppSettings::setHasCompletedOnboarding(bool value)
{
    m_hasCompletedOnboarding = value;
    storeBool("hasCompletedOnboarding", value);
    Q_EMIT hasCompletedOnboardingChanged();
}

void AppSettings::setHasSeenDashboardCoachmark(bool value)
{
    m_hasSeenDashboardCoachmark = value;
    storeBool("hasSeenDashboardCoachmark", value);
    Q_EMIT hasSeenDashboardCoachmarkChanged();
}

bool AppSettings::isValidPlanAllowance(double gigabytes)
{
    // Up to a million gigabytes: far beyond any plan, and the byte count stays exact.
    return std::isfinite(gigabytes) && gigabytes > 0 && gigabytes <= 1e6;
}

bool AppSettings::isValidPlanResetDay(int day)
{
    return day >= 1 && day <= 31;
}

std::optional<DataPlanSettings> AppSettings::dataPlan() const
{
    // A plan needs both the switch on and an allowance; the reset day and upload flag always have
    // values.
    if (!m_planEnabled || !m_planAllowanceGB)
        return std::nullopt;
    return DataPlanSettings {*m_planAllowanceGB, m_planResetDay, m_planCountsUpload};
}

// Reads the plan straight from a store without building AppSettings, using the constructor's
// defaults: reset day 1, with upload counted.
std::optional<DataPlanSettings> AppSettings::storedDataPlan(const KeyValueStore &store)
{
    const StoredPlan plan = storedPlan(store);
    if (!plan.enabled.value_or(false) || !plan.allowanceGB)
        return std::nullopt;
    return DataPlanSettings {*plan.allowanceGB, plan.resetDay.value_or(1), plan.countsUpload.value_or(true)};
}

void AppSettings::setPlanEnabled(bool value)
{
    m_planEnabled = value;
    storeBool("planEnabled", value);
    Q_EMIT planEnabledChanged();
}

bool AppSettings::setPlanAllowanceGB(double gigabytes)
{
    // An invalid value leaves the old value and the store as they were, emits nothing and returns
    // false.
    if (!isValidPlanAllowance(gigabytes))
        return false;
    m_planAllowanceGB = gigabytes;
    m_defaults.setValue(QStringLiteral("planAllowanceGB"), gigabytes);
    Q_EMIT planAllowanceGBChanged();
    return true;
}

QVariant AppSettings::planAllowanceGBVariant() const
{
    return m_planAllowanceGB ? QVariant(*m_planAllowanceGB) : QVariant();
}

bool AppSettings::setPlanResetDay(int day)
{
    if (!isValidPlanResetDay(day))
        return false;
    m_planResetDay = day;
    // Stored as a 64-bit integer, which isNumber and the whole-number check both accept on the
    // next read.
    m_defaults.setValue(QStringLiteral("planResetDay"), qint64(day));
    Q_EMIT planResetDayChanged();
    return true;
}

void AppSettings::setPlanCountsUpload(bool value)
{
    m_planCountsUpload = value;
    storeBool("planCountsUpload", value);
    Q_EMIT planCountsUploadChanged();
}

} // namespace brimly
