#pragma once

#include "usage/DataPlanStatus.h"

#include <QObject>
#include <QString>

#include <optional>

namespace brimly {

class DataPlanTracker;

// The data plan as the dashboard card, the tray panel and the tray tooltip show it; hidden
// while no plan is set. Follows the tracker, and refresh() catches a new day without traffic.
class DataPlanCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString usedText READ usedText NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(bool overAllowance READ overAllowance NOTIFY changed)
    Q_PROPERTY(QString daysLeftText READ daysLeftText NOTIFY changed)
    Q_PROPERTY(QString projectionText READ projectionText NOTIFY changed)
    Q_PROPERTY(bool projectionExceeds READ projectionExceeds NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)

public:
    explicit DataPlanCardModel(DataPlanTracker &tracker, QObject *parent = nullptr);

    // Texts for given figures.
    static QString usedText(const DataPlanStatus &status);
    static QString summaryLine(const DataPlanStatus &status);
    // The tooltip's line, in the card's and the panel's words: "Plan: 59.0 GB of 100 GB (59%) ·
    // 15 days left".
    static QString toolTipLine(const DataPlanStatus &status);

    const std::optional<DataPlanStatus> &status() const { return m_status; }
    bool visible() const { return m_status.has_value(); }
    QString usedText() const;
    QString percentText() const;
    // Of the bar: used ÷ allowance, at most 1.
    double fraction() const;
    bool overAllowance() const;
    QString daysLeftText() const;
    QString projectionText() const;
    bool projectionExceeds() const;
    QString summaryLine() const;
    QString toolTipLine() const;

public Q_SLOTS:
    void refresh();

Q_SIGNALS:
    void changed();

private:
    DataPlanTracker &m_tracker;
    std::optional<DataPlanStatus> m_status;
};

} // namespace brimly
