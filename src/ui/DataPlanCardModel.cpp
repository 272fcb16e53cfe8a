/*
 * Presents a data plan tracker's status as card texts and values. The status is copied at
 * construction and on every tracker change, after which changed tells readers to reread. Each
 * getter returns an empty string, 0 or false when no status is held, and the static overloads
 * build the same texts from any given status.
 */
#include "ui/DataPlanCardModel.h"

#include "usage/ByteFormatter.h"
#include "usage/DataPlanTracker.h"

#include <algorithm>

namespace brimly {

DataPlanCardModel::DataPlanCardModel(DataPlanTracker &tracker, QObject *parent)
    : QObject(parent)
    , m_tracker(tracker)
{
    connect(&m_tracker, &DataPlanTracker::changed, this, &DataPlanCardModel::refresh);
    m_status = m_tracker.status();
}

void DataPlanCardModel::refresh()
{
    m_status = m_tracker.status();
    Q_EMIT changed();
}

QString DataPlanCardModel::usedText(const DataPlanStatus &status)
{
    return QStringLiteral("%1 of %2").arg(ByteFormatter::string(status.usedBytes),
                                         DataPlan::gigabytesText(double(status.allowanceBytes) / 1073741824.0));
}

QString DataPlanCardModel::summaryLine(const DataPlanStatus &status)
{
    return QStringLiteral("%1 (%2) · %3")
        .arg(usedText(status), DataPlan::percentText(status), DataPlan::daysLeftText(status.daysLeft));
}

QString DataPlanCardModel::toolTipLine(const DataPlanStatus &status)
{
    return QStringLiteral("Plan: ") + summaryLine(status);
}

QString DataPlanCardModel::usedText() const
{
    return m_status ? usedText(*m_status) : QString();
}

QString DataPlanCardModel::percentText() const
{
    return m_status ? DataPlan::percentText(*m_status) : QString();
}

double DataPlanCardModel::fraction() const
{
    // Clamped for the bar: a used fraction of 1.3 is drawn as 1.0.
    return m_status ? std::clamp(m_status->usedFraction(), 0.0, 1.0) : 0.0;
}

bool DataPlanCardModel::overAllowance() const
{
    // Reaching the allowance exactly already counts as over.
    return m_status && m_status->usedBytes >= m_status->allowanceBytes;
}

QString DataPlanCardModel::daysLeftText() const
{
    return m_status ? DataPlan::daysLeftText(m_status->daysLeft) : QString();
}

QString DataPlanCardModel::projectionText() const
{
    return m_status ? DataPlan::projectionText(*m_status) : QString();
}

bool DataPlanCardModel::projectionExceeds() const
{
    return m_status && m_status->projectionExceedsAllowance();
}

QString DataPlanCardModel::summaryLine() const
{
    return m_status ? summaryLine(*m_status) : QString();
}

QString DataPlanCardModel::toolTipLine() const
{
    return m_status ? toolTipLine(*m_status) : QString();
}

} // namespace brimly
