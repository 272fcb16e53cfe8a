#pragma once

#include "router/RouterCredentialStore.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace brimly {

class AppSettings;
class RouterMonitor;
class SecureStore;

// The router options of the settings sheet: comparison on or off, the router's address and
// its admin password. The password goes straight to the secure store and is never read back,
// shown or logged. Every change calls `apply`, which the composition root implements by
// rebuilding or dropping the router monitor and answers with the monitor now running (or null).
class RouterSettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString lanAddress READ lanAddress NOTIFY lanAddressChanged)
    // Why the last address typed was not taken; empty when it was.
    Q_PROPERTY(QString addressError READ addressError NOTIFY lanAddressChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString passwordPlaceholder READ passwordPlaceholder NOTIFY passwordChanged)
    // The result of the last attempt to save a password; empty before one.
    Q_PROPERTY(QString passwordMessage READ passwordMessage NOTIFY passwordChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)

public:
    using Apply = std::function<RouterMonitor *()>;

    RouterSettingsModel(AppSettings &settings, SecureStore &secrets, Apply apply, RouterMonitor *monitor = nullptr,
                        QObject *parent = nullptr);

    // host or host:port that makes a valid router URL (no scheme, path, user or spaces).
    static bool isValidLanAddress(const QString &address);
    // The status line for a monitor state: the monitor's own text when one runs, else why none does.
    static QString statusTextFor(bool enabled, bool hasPassword, const QString *monitorStatus);

    bool enabled() const;
    void setEnabled(bool enabled);
    QString lanAddress() const;
    QString addressError() const { return m_addressError; }
    bool hasPassword() const { return m_hasPassword; }
    QString passwordPlaceholder() const;
    QString passwordMessage() const { return m_passwordMessage; }
    QString statusText() const;
    bool statusIsError() const;

    // Takes the address after editing; a blank or malformed one is refused and the old kept.
    Q_INVOKABLE bool setLanAddress(const QString &address);
    // Stores the password for the current address; empty text stores nothing.
    Q_INVOKABLE bool setPassword(const QString &password);

    void setMonitor(RouterMonitor *monitor);
    RouterMonitor *monitor() const;

Q_SIGNALS:
    void enabledChanged();
    void lanAddressChanged();
    void passwordChanged();
    void statusChanged();

private:
    void applyChange();

    AppSettings &m_settings;
    RouterCredentialStore m_credentials;
    Apply m_apply;
    QPointer<RouterMonitor> m_monitor;
    QMetaObject::Connection m_statusConnection;
    QMetaObject::Connection m_destroyedConnection;
    void refreshHasPassword();

    bool m_hasPassword = false;
    QString m_addressError;
    QString m_passwordMessage;
};

} // namespace brimly
