#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace brimly {

// One notification to show at once.
struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    // Insights carry {"route": <route raw value>}; a notification with user info can be clicked.
    QVariantMap userInfo;
};

// Integer values as the notification settings report them (logged as numbers).
enum class NotificationAuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3 };
enum class NotificationAlertSetting { notSupported = 0, disabled = 1, enabled = 2 };

struct NotificationSettings {
    NotificationAuthorizationStatus authorizationStatus = NotificationAuthorizationStatus::notDetermined;
    NotificationAlertSetting alertSetting = NotificationAlertSetting::notSupported;
};

// The desktop's notification service. Completions and signals arrive on the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT

public:
    // Empty on success; otherwise the error's full text.
    using Completion = std::function<void(const std::optional<QString> &error)>;

    using QObject::QObject;
    ~NotificationCenter() override = default;

    // Whether a notification service can be reached at all; without one nothing can be shown.
    virtual bool isReachable() const = 0;
    virtual void add(const NotificationRequest &request, Completion completion) = 0;
    virtual void getSettings(std::function<void(const NotificationSettings &)> completion) = 0;

Q_SIGNALS:
    // The user clicked a notification that carried user info.
    void notificationActivated(const QString &identifier, const QVariantMap &userInfo);
};

} // namespace brimly
