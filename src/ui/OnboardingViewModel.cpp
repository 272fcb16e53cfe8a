/*
 * Steps through a fixed introduction. The step starts at 0, and advance raises it up to kStepCount
 * − 1. After that, advance records completion in the settings and calls the finishing callback
 * instead of moving on. The button text follows the step, and turnOnNotifications switches alerts
 * on once. The other getters return fixed page content.
 */
#include "ui/OnboardingViewModel.h"

#include "ui/ComputerNoun.h"
#include "usage/AppSettings.h"

#include <QVariantMap>

namespace brimly {

OnboardingViewModel::OnboardingViewModel(AppSettings &settings, std::function<void()> onFinished,
                                         QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_onFinished(std::move(onFinished))
{
}

QString OnboardingViewModel::buttonText() const
{
    // With three steps, only step 2 shows "Get Started".
    return m_step >= kStepCount - 1 ? QStringLiteral("Get Started") : QStringLiteral("Continue");
}

QVariantList OnboardingViewModel::sampleDevices() const
{
    const auto row = [](const QString &symbol, const QString &name, const char *total, const char *down,
                        const char *up) {
        return QVariantMap {{QStringLiteral("symbol"), symbol},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("total"), QString::fromUtf8(total)},
                            {QStringLiteral("download"), QString::fromUtf8(down)},
                            {QStringLiteral("upload"), QString::fromUtf8(up)}};
    };
    // The first row's name is built from the computer noun; the rows are fixed sample data.
    return {row(QStringLiteral("laptopcomputer"), QStringLiteral("This ") + ComputerNoun::capitalized(),
                "1.5 GB", "1.2 GB", "340 MB"),
            row(QStringLiteral("iphone"), QStringLiteral("Quobel's iPhone"), "915 MB", "820 MB", "95 MB")};
}

QString OnboardingViewModel::privacyHeading() const
{
    return QStringLiteral("Your history stays on this %1. Only this leaves it:").arg(ComputerNoun::lowercase());
}

QStringList OnboardingViewModel::privacyItems() const
{
    return {
        QStringLiteral("Once a day: a check with tarnfox.com for a newer version."),
        QStringLiteral("Once, after installing: a note to tarnfox.com that Brimly runs on Linux."),
        QStringLiteral("When you run a speed test: test data to and from a public speed-test service, "
                       "as tarnfox.com sets it up."),
        QStringLiteral("On your local network: this %1's name every 15 seconds, so your devices can find it; "
                       "daily totals only to devices you pair.")
            .arg(ComputerNoun::lowercase()),
    };
}

void OnboardingViewModel::advance()
{
    // On the last step the step stays put. Each further call writes completion again and calls the
    // callback again, which may be empty.
    if (m_step >= kStepCount - 1) {
        m_settings.setHasCompletedOnboarding(true);
        if (m_onFinished)
            m_onFinished();
        return;
    }
    ++m_step;
    Q_EMIT stepChanged();
}

void OnboardingViewModel::turnOnNotifications()
{
    // The guard makes a repeated tap do nothing. The requested flag is set and signalled before
    // alerts are switched on.
    if (m_requested)
        return;
    m_requested = true;
    Q_EMIT requestedChanged();
    m_settings.setAlertsEnabled(true);
}

} // namespace brimly
