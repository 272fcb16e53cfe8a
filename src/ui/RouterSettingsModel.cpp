/*
 * Backs the router comparison settings. The on/off flag and the LAN address live in AppSettings,
 * and the admin password lives in the secure store, keyed by that address. After a change that
 * affects the monitor, the Apply callback runs and the monitor it returns is adopted through
 * setMonitor; that monitor's status text then feeds statusText. A cached password flag is reread
 * when the address changes and set after a successful save, so the store is not queried on every
 * read.
 */
#include "ui/RouterSettingsModel.h"

#include "router/RouterMonitor.h"
#include "usage/AppSettings.h"

#include <QUrl>

namespace brimly {

RouterSettingsModel::RouterSettingsModel(AppSettings &settings, SecureStore &secrets, Apply apply,
                                         RouterMonitor *monitor, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_credentials(secrets)
    , m_apply(std::move(apply))
{
    // Settings changes made elsewhere reach the screen too, not only those made through this
    // model.
    connect(&m_settings, &AppSettings::routerReconciliationEnabledChanged, this, [this] {
        Q_EMIT enabledChanged();
        Q_EMIT statusChanged();
    });
    // The password belongs to an address, so a new address rereads whether one is stored.
    connect(&m_settings, &AppSettings::routerLanAddressChanged, this, [this] {
        refreshHasPassword();
        Q_EMIT lanAddressChanged();
        Q_EMIT passwordChanged();
        Q_EMIT statusChanged();
    });
    // Loads the cached flag for the stored address before setMonitor announces the first status.
    refreshHasPassword();
    setMonitor(monitor);
}

void RouterSettingsModel::refreshHasPassword()
{
    // Read once per address or save: the secure store may be a D-Bus round trip.
    m_hasPassword = m_credentials.password(m_settings.routerLanAddress()).has_value();
}

bool RouterSettingsModel::isValidLanAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 255)
        return false;
    for (const QChar c : address) {
        // Only what a host name, an IPv4 address or a port is made of; anything else would change
        // the meaning of the router URL.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u':')
            return false;
    }
    const QUrl url(QStringLiteral("http://") + address + QStringLiteral("/cgi-bin/http.cgi"), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.path() == QStringLiteral("/cgi-bin/http.cgi")
        && url.userInfo().isEmpty();
}

// Checked in this order: off, then a missing password, then a missing monitor, then the monitor's
// own text.
QString RouterSettingsModel::statusTextFor(bool enabled, bool hasPassword, const QString *monitorStatus)
{
    if (!enabled)
        return QStringLiteral("Off");
    if (!hasPassword)
        return QStringLiteral("Enter the router's admin password to start comparing.");
    if (!monitorStatus)
        return QStringLiteral("Not connected");
    return *monitorStatus;
}

bool RouterSettingsModel::enabled() const
{
    return m_settings.routerReconciliationEnabled();
}

void RouterSettingsModel::setEnabled(bool enabled)
{
    // The same value does nothing, so no monitor is rebuilt.
    if (enabled == m_settings.routerReconciliationEnabled())
        return;
    m_settings.setRouterReconciliationEnabled(enabled);
    applyChange();
}

QString RouterSettingsModel::lanAddress() const
{
    return m_settings.routerLanAddress();
}

bool RouterSettingsModel::setLanAddress(const QString &typed)
{
    // Surrounding spaces are removed before validation and storage.
    const QString address = typed.trimmed();
    // An invalid address keeps the stored one; lanAddressChanged is emitted so the error text
    // appears.
    if (!isValidLanAddress(address)) {
        m_addressError = QStringLiteral("Enter the router's address, like 192.168.0.1.");
        Q_EMIT lanAddressChanged();
        return false;
    }
    const bool changed = address != m_settings.routerLanAddress();
    m_addressError.clear();
    // A valid address clears both the address error and any earlier password message.
    m_passwordMessage.clear();
    if (changed)
        m_settings.setRouterLanAddress(address);
    Q_EMIT lanAddressChanged();
    Q_EMIT passwordChanged();
    // The monitor is rebuilt only when the stored address actually changed.
    if (changed)
        applyChange();
    return true;
}

QString RouterSettingsModel::passwordPlaceholder() const
{
    return hasPassword() ? QStringLiteral("Saved. Type a new one to replace it.") : QStringLiteral("Router admin password");
}

bool RouterSettingsModel::setPassword(const QString &password)
{
    // An empty field is ignored without any message.
    if (password.isEmpty())
        return false;
    // The password is stored under the address currently saved in settings.
    const bool stored = m_credentials.setPassword(m_settings.routerLanAddress(), password);
    if (stored)
        m_hasPassword = true;
    m_passwordMessage = stored ? QStringLiteral("Router password saved.")
                               : QStringLiteral("The router password could not be saved.");
    Q_EMIT passwordChanged();
    // Only a saved password rebuilds the monitor; a failure just re-announces the status.
    if (stored)
        applyChange();
    else
        Q_EMIT statusChanged();
    return stored;
}

QString RouterSettingsModel::statusText() const
{
    // The monitor's text is passed by pointer, so having no monitor can be told apart from an
    // empty status text.
    const QString monitorStatus = m_monitor ? m_monitor->statusText() : QString();
    return statusTextFor(enabled(), hasPassword(), m_monitor ? &monitorStatus : nullptr);
}

bool RouterSettingsModel::statusIsError() const
{
    // An error is shown only while the comparison is enabled, the monitor is disconnected and it
    // has recorded an error.
    return enabled() && m_monitor && !m_monitor->isConnected() && m_monitor->lastError().has_value();
}

void RouterSettingsModel::setMonitor(RouterMonitor *monitor)
{
    // Drops the old monitor's connections; on the first call these are default-constructed
    // connections, and disconnecting them does nothing.
    disconnect(m_statusConnection);
    disconnect(m_destroyedConnection);
    m_monitor = monitor;
    if (monitor) {
        m_statusConnection = connect(monitor, &RouterMonitor::statusTextChanged, this, &RouterSettingsModel::statusChanged);
        // A destroyed monitor is forgotten, so statusText falls back to its no-monitor wording.
        m_destroyedConnection = connect(monitor, &QObject::destroyed, this, [this] { setMonitor(nullptr); });
    }
    Q_EMIT statusChanged();
}

RouterMonitor *RouterSettingsModel::monitor() const
{
    return m_monitor;
}

void RouterSettingsModel::applyChange()
{
    // The callback's result replaces the monitor and may be null; without a callback, only the
    // status is re-announced.
    if (m_apply)
        setMonitor(m_apply());
    else
        Q_EMIT statusChanged();
}

} // namespace brimly
