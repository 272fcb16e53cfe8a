/*
 * Prints the data plan report for the command line: takes the stored plan from the settings, reads
 * the daily totals from the usage database, works out the plan's status at now and writes it as
 * one compact JSON line or as four labelled lines. It returns 1 with a message on err when no plan
 * is stored or the totals cannot be read, and 0 otherwise.
 */
#include "app/DataPlanCommand.h"

#include "ui/CsvExporter.h"
#include "usage/AppSettings.h"
#include "usage/DataPlanStatus.h"
#include "usage/DateDisplay.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace brimly {

namespace {

QString dayKey(const QDate &date)
{
    // cycleStart and cycleEnd use this zero-padded year-month-day form.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QByteArray asJson(const DataPlanSettings &plan, const DataPlanStatus &status)
{
    // Byte counts go in as qint64 so JSON holds them as whole numbers.
    QJsonObject object {
        {QStringLiteral("usedBytes"), qint64(status.usedBytes)},
        {QStringLiteral("allowanceBytes"), qint64(status.allowanceBytes)},
        {QStringLiteral("allowanceGB"), plan.allowanceGB},
        {QStringLiteral("usedPercent"), std::round(status.usedFraction() * 1000) / 10},
        {QStringLiteral("remainingBytes"), qint64(status.remainingBytes())},
        {QStringLiteral("daysLeft"), status.daysLeft},
        {QStringLiteral("cycleStart"), dayKey(status.cycle.start())},
        {QStringLiteral("cycleEnd"), dayKey(status.cycle.end())},
        {QStringLiteral("resetDay"), plan.resetDay},
        {QStringLiteral("countsUpload"), plan.countsUpload},
        {QStringLiteral("projectedBytes"), status.projectedBytes ? QJsonValue(qint64(*status.projectedBytes)) : QJsonValue()},
        {QStringLiteral("projectionExceedsAllowance"), status.projectionExceedsAllowance()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

int dataPlanCommand(const QString &databasePath, const KeyValueStore &settings, bool json, std::int64_t now,
                    QTextStream &out, QTextStream &err)
{
    const std::optional<DataPlanSettings> plan = AppSettings::storedDataPlan(settings);
    if (!plan) {
        err << QStringLiteral("No data plan is set. Open Brimly's settings, turn on \"Track a data plan\" in the "
                              "Data Plan section and enter your monthly allowance.")
            << Qt::endl;
        return 1;
    }
    QString error;
    // On failure the reader fills error, which is printed as it stands.
    const auto rows = CsvExporter::readDailyTotals(databasePath, &error);
    if (!rows) {
        err << error << Qt::endl;
        return 1;
    }
    const DataPlanStatus status = DataPlan::status(*plan, now, *rows);
    if (json) {
        out << QString::fromUtf8(asJson(*plan, status)) << Qt::endl;
        return 0;
    }
    out << QStringLiteral("Used:       %1").arg(DataPlan::usedText(status)) << Qt::endl;
    out << QStringLiteral("Remaining:  %1").arg(DataPlan::remainingText(status)) << Qt::endl;
    out << QStringLiteral("Cycle:      %1 to %2, %3")
               .arg(DateDisplay::longDate(status.cycle.start()), DateDisplay::longDate(status.cycle.end()),
                    DataPlan::daysLeftText(status.daysLeft))
        << Qt::endl;
    // Without a projection the line says when one will appear instead.
    out << QStringLiteral("Projection: %1")
               .arg(status.projectedBytes ? DataPlan::projectionText(status)
                                          : QStringLiteral("shown from the third day of the cycle"))
        << Qt::endl;
    return 0;
}

} // namespace brimly
