/*
 * Backs the data-plan fields of the settings sheet with AppSettings. The two switches read and
 * write the settings directly. The allowance and reset-day fields each keep the typed text and an
 * error message, and write to the settings only when the text parses and the setter accepts it.
 * reload() copies the stored values back into both fields and clears both messages.
 */
#include "ui/DataPlanSettingsModel.h"

#include "ui/SettingsViewModel.h"
#include "usage/AppSettings.h"

#include <QLocale>

#include <cmath>

namespace brimly {

DataPlanSettingsModel::DataPlanSettingsModel(AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Only the two switches follow changes made elsewhere; the text fields change only through
    // their setters or reload().
    connect(&m_settings, &AppSettings::planEnabledChanged, this, &DataPlanSettingsModel::enabledChanged);
    connect(&m_settings, &AppSettings::planCountsUploadChanged, this, &DataPlanSettingsModel::countsUploadChanged);
    reload();
}

void DataPlanSettingsModel::reload()
{
    const std::optional<double> allowance = m_settings.planAllowanceGB();
    m_allowanceText = allowance ? QLocale().toString(*allowance, 'g', QLocale::FloatingPointShortest) : QString();
    // Group separators are dropped so a large allowance shows as a plain number, e.g. 1500 rather
    // than "1,500" in an English locale.
    m_allowanceText.remove(QLocale().groupSeparator());
    m_allowanceError.clear();
    m_resetDayText = QString::number(m_settings.planResetDay());
    m_resetDayError.clear();
    Q_EMIT allowanceChanged();
    Q_EMIT resetDayChanged();
}

bool DataPlanSettingsModel::enabled() const
{
    return m_settings.planEnabled();
}

void DataPlanSettingsModel::setEnabled(bool value)
{
    m_settings.setPlanEnabled(value);
}

bool DataPlanSettingsModel::countsUpload() const
{
    return m_settings.planCountsUpload();
}

void DataPlanSettingsModel::setCountsUpload(bool value)
{
    m_settings.setPlanCountsUpload(value);
}

QString DataPlanSettingsModel::caption() const
{
    return QStringLiteral("A reset day past the end of a month counts as its last day, so 31 means the last day of "
                          "every month.");
}

void DataPlanSettingsModel::setAllowanceText(const QString &text)
{
    if (text == m_allowanceText)
        return;
    // The typed text is kept even when it is refused, so the field shows what was typed next to
    // the message.
    m_allowanceText = text;
    const std::optional<double> value = SettingsViewModel::parseNumber(text);
    // An empty field gets its own message and never reaches the setter; a refused value leaves the
    // stored allowance unchanged.
    if (text.trimmed().isEmpty())
        m_allowanceError = QStringLiteral("Enter your monthly allowance in GB. The plan is shown once it has one.");
    else if (!value || !m_settings.setPlanAllowanceGB(*value))
        m_allowanceError = QStringLiteral("Enter an allowance above 0 GB, such as 100 or %1. The allowance stays as it was.")
                               .arg(QLocale().toString(2.5, 'f', 1));
    else
        m_allowanceError.clear();
    Q_EMIT allowanceChanged();
}

void DataPlanSettingsModel::setResetDayText(const QString &text)
{
    if (text == m_resetDayText)
        return;
    m_resetDayText = text;
    const std::optional<double> value = SettingsViewModel::parseNumber(text);
    // Only a whole number below 1000 in magnitude passes, which keeps int(*value) in range; "2.5"
    // fails here, and short-circuiting means the cast runs only when whole is true.
    const bool whole = value && *value == std::floor(*value) && std::abs(*value) < 1000;
    if (text.trimmed().isEmpty() || !whole || !m_settings.setPlanResetDay(int(*value)))
        m_resetDayError = QStringLiteral("Enter a day of the month from 1 to 31. The reset day stays as it was.");
    else
        m_resetDayError.clear();
    Q_EMIT resetDayChanged();
}

} // namespace brimly
