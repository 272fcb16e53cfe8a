#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace brimly {

class AppSettings;

// The three-step introduction shown in the main window until it is finished once.
class OnboardingViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY stepChanged)
    Q_PROPERTY(bool requested READ requested NOTIFY requestedChanged)
    Q_PROPERTY(QVariantList sampleDevices READ sampleDevices CONSTANT)
    Q_PROPERTY(QString privacyHeading READ privacyHeading CONSTANT)
    Q_PROPERTY(QStringList privacyItems READ privacyItems CONSTANT)

public:
    static constexpr int kStepCount = 3;

    OnboardingViewModel(AppSettings &settings, std::function<void()> onFinished, QObject *parent = nullptr);

    int step() const { return m_step; }
    int stepCount() const { return kStepCount; }
    QString buttonText() const;
    bool requested() const { return m_requested; }
    // The fixed rows that illustrate pairing; not live data.
    QVariantList sampleDevices() const;
    QString privacyHeading() const;
    // Everything that leaves the computer, and when: the update check, the install report,
    // speed tests and sync with paired devices.
    QStringList privacyItems() const;

public Q_SLOTS:
    // "Continue", and on the last step "Get Started", which records completion.
    void advance();
    // Switches usage alerts on. The desktop shows notifications without asking first, so
    // there is no permission request to make.
    void turnOnNotifications();

Q_SIGNALS:
    void stepChanged();
    void requestedChanged();

private:
    AppSettings &m_settings;
    std::function<void()> m_onFinished;
    int m_step = 0;
    bool m_requested = false;
};

} // namespace brimly
