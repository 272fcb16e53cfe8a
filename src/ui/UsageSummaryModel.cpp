/*
 * Keeps three stat cards in step with the usage store, rebuilding all three from its current
 * values whenever any of six change signals fires.
 */
#include "ui/UsageSummaryModel.h"

#include "usage/UsageStore.h"

namespace brimly {

UsageSummaryModel::UsageSummaryModel(UsageStore &usage, QObject *parent)
    : QObject(parent)
    , m_usage(usage)
{
    for (auto signal : {&UsageStore::currentDownloadRateChanged, &UsageStore::currentUploadRateChanged,
                        &UsageStore::todayDownloadChanged, &UsageStore::todayUploadChanged,
                        &UsageStore::monthDownloadChanged, &UsageStore::monthUploadChanged})
        connect(&m_usage, signal, this, &UsageSummaryModel::update);
    // Fills the cards at once, before any store signal arrives.
    update();
}

void UsageSummaryModel::update()
{
    // The last argument is true only for the speed card.
    const auto speed = StatCardModel::make(QStringLiteral("Current Speed"),
                                           m_usage.currentDownloadRate(),
                                           m_usage.currentUploadRate(), true);
    const auto today = StatCardModel::make(QStringLiteral("Today"), double(m_usage.todayDownload()),
                                           double(m_usage.todayUpload()), false);
    const auto month = StatCardModel::make(QStringLiteral("This Month"),
                                           double(m_usage.monthDownload()),
                                           double(m_usage.monthUpload()), false);
    // All three cards are rebuilt every time, but changed() fires only if one of them differs from
    // what is shown.
    if (speed == m_currentSpeed && today == m_today && month == m_thisMonth)
        return;
    m_currentSpeed = speed;
    m_today = today;
    m_thisMonth = month;
    Q_EMIT changed();
}

} // namespace brimly
