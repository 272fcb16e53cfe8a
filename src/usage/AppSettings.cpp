#include "usage/AppSettings.h"

#include "platform/KeyValueStore.h"
#include "platform/LoginItem.h"
#include "services/LaunchAtLoginService.h"

#include <algorithm>

namespace brimly {

namespace {

bool isNumber(const QVariant &v)
{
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
        if (!isNumber(item))
            return std::nullopt;
        values.append(item.toDouble());
    }
    return values;
}

QList<double> asSet(QList<double> values)
{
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
        replacedStoredValue |= !stored && present(key);
        return stored.value_or(fallback);
    };

    // Defaults written back on a first start reach the store in one write.
    const KeyValueBatch batch(m_defaults);
    setLaunchAtLogin(m_loginItem.status() == LoginItem::Status::Enabled);
    setAlertsEnabled(storedBoolOr("alertsEnabled", true));
    const auto thresholds = storedNumberArray(m_defaults, "dailyThresholdsGB");
    replacedStoredValue |= !thresholds && present("dailyThresholdsGB");
    setDailyThresholdsGB(thresholds.value_or(QList<double> {10, 20}));
    const QVariant speed = m_defaults.value(QStringLiteral("speedAlertMbps"));
    replacedStoredValue |= speed.isValid() && !isNumber(speed);
    setSpeedAlertMbps(isNumber(speed) ? std::optional<double>(speed.toDouble()) : std::nullopt);
    setPerAppTrackingEnabled(storedBoolOr("perAppTrackingEnabled", true));
    const QVariant address = m_defaults.value(QStringLiteral("routerLanAddress"));
    const bool addressIsText = address.metaType().id() == QMetaType::QString;
    replacedStoredValue |= address.isValid() && !addressIsText;
    setRouterLanAddress(addressIsText ? address.toString() : kDefaultRouterLanAddress);
    setRouterReconciliationEnabled(storedBoolOr("routerReconciliationEnabled", false));
    setHasCompletedOnboarding(storedBoolOr("hasCompletedOnboarding", false));
    setHasSeenDashboardCoachmark(storedBoolOr("hasSeenDashboardCoachmark", false));
    if (replacedStoredValue)
        m_defaults.keepOriginalCopy();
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
    return m_speedAlertMbps ? QVariant(*m_speedAlertMbps) : QVariant();
}

void AppSettings::setSpeedAlertMbpsVariant(const QVariant &value)
{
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

} // namespace brimly
