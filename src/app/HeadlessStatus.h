#pragma once

#include <QObject>
#include <QTimer>

#include "usage/DataPlanStatus.h"

#include <optional>

namespace brimly {

class DataPlanTracker;
class UsageStore;

// A live status line on a terminal while Brimly runs without a window.
class HeadlessStatus : public QObject {
    Q_OBJECT
public:
    // plan may be null: the line then never mentions a plan.
    HeadlessStatus(const UsageStore &store, int intervalMs, QObject *parent = nullptr, DataPlanTracker *plan = nullptr);

    // With a plan set, the line ends with its figures.
    static QString line(const UsageStore &store, const std::optional<DataPlanStatus> &plan = std::nullopt);
    static QString planPart(const DataPlanStatus &plan);

private:
    void print();

    const UsageStore &m_store;
    DataPlanTracker *m_plan;
    QTimer m_timer;
};

} // namespace brimly
