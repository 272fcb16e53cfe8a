#pragma once

#include "ui/StatCardModel.h"

#include <QObject>
#include <QVariantMap>

namespace brimly {

class UsageStore;

// The live cards shared by the panel and the dashboard: current speed, today and this month,
// following the usage store's published values.
class UsageSummaryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap currentSpeed READ currentSpeedMap NOTIFY changed)
    Q_PROPERTY(QVariantMap today READ todayMap NOTIFY changed)
    Q_PROPERTY(QVariantMap thisMonth READ thisMonthMap NOTIFY changed)

public:
    explicit UsageSummaryModel(UsageStore &usage, QObject *parent = nullptr);

    StatCardModel currentSpeed() const { return m_currentSpeed; }
    StatCardModel today() const { return m_today; }
    StatCardModel thisMonth() const { return m_thisMonth; }

    QVariantMap currentSpeedMap() const { return m_currentSpeed.toVariantMap(); }
    QVariantMap todayMap() const { return m_today.toVariantMap(); }
    QVariantMap thisMonthMap() const { return m_thisMonth.toVariantMap(); }

Q_SIGNALS:
    // Only when a shown text changed; the store publishes every 2 s regardless.
    void changed();

private:
    void update();

    UsageStore &m_usage;
    StatCardModel m_currentSpeed;
    StatCardModel m_today;
    StatCardModel m_thisMonth;
};

} // namespace brimly
