#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace brimly {

// One application with traffic in the latest snapshot. Its bytes are per second over the
// snapshot's interval, so they read the same whatever time a run covers.
struct AppUsageInfo {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString bundleID READ bundleIDText CONSTANT)
    Q_PROPERTY(quint64 downloadBytes MEMBER downloadBytes CONSTANT)
    Q_PROPERTY(quint64 uploadBytes MEMBER uploadBytes CONSTANT)
    Q_PROPERTY(quint64 totalBytes READ totalBytes CONSTANT)
    Q_PROPERTY(QImage icon MEMBER icon CONSTANT)
    Q_PROPERTY(QUrl iconUrl MEMBER iconUrl CONSTANT)

public:
    QString id; // the application key
    QString displayName;
    std::optional<QString> bundleID;
    quint64 downloadBytes = 0;
    quint64 uploadBytes = 0;
    QImage icon;  // null: no icon
    QUrl iconUrl; // the same icon as a file, for QML's Image; empty: no icon

    QString bundleIDText() const { return bundleID.value_or(QString()); }
    quint64 totalBytes() const { return downloadBytes + uploadBytes; }
    bool operator==(const AppUsageInfo &other) const
    {
        return id == other.id && displayName == other.displayName && bundleID == other.bundleID
            && downloadBytes == other.downloadBytes && uploadBytes == other.uploadBytes
            && iconUrl == other.iconUrl && icon.cacheKey() == other.icon.cacheKey();
    }
};

// What resolve() found for one process.
struct ResolvedAppInfo {
    QString name;
    std::optional<QString> bundleID;
    QImage icon;
    QUrl iconUrl;
};

} // namespace brimly

Q_DECLARE_METATYPE(brimly::AppUsageInfo)
