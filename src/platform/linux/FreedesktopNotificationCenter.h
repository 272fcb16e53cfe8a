#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

namespace brimly {

// Desktop notifications through org.freedesktop.Notifications on the session bus. Every
// call is asynchronous; a missing bus or server shows up as the completion's error. The
// desktop has no permission step, so every post counts as authorised.
class FreedesktopNotificationCenter final : public NotificationCenter {
    Q_OBJECT

public:
    struct Options {
        QString appName = QStringLiteral("Brimly");
        QString appIcon = QStringLiteral("brimly");
        QString desktopEntry = QStringLiteral("brimly");
        QString soundName = QStringLiteral("message-new-instant");
        int callTimeoutMs = 10'000;
    };

    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";
    static constexpr auto kInterface = "org.freedesktop.Notifications";
    // Clicked notifications are remembered until the server closes them; this bounds the
    // list for servers that never say so.
    static constexpr int kMaxTracked = 256;

    explicit FreedesktopNotificationCenter(QDBusConnection bus, Options options, QObject *parent = nullptr);
    explicit FreedesktopNotificationCenter(QDBusConnection bus, QObject *parent = nullptr);

    bool isReachable() const override;
    void add(const NotificationRequest &request, Completion completion) override;
    void getSettings(std::function<void(const NotificationSettings &)> completion) override;

    // The id the server gave the request with this identifier, 0 when none is known.
    uint serverId(const QString &identifier) const;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Posted {
        QString identifier;
        QVariantMap userInfo;
    };
    void track(uint id, const NotificationRequest &request);
    void send(const NotificationRequest &request, const Completion &completion, bool markup);
    void withCapabilities(std::function<void(bool markup)> then);

    QDBusConnection m_bus;
    Options m_options;
    // Asked once per server; a server that renders markup gets the body escaped.
    std::optional<QStringList> m_capabilities;
    QList<std::function<void(bool)>> m_waitingForCapabilities;
    QHash<uint, Posted> m_posted;
    QList<uint> m_order;
};

} // namespace brimly
