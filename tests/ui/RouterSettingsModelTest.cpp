/*
 * Tests RouterSettingsModel: its static address check and status line, where the password ends up,
 * and when a change re-applies the configuration. The fixture builds the model over UiWorld
 * settings and a FileSecureStore kept under the test home. Its apply callback counts each call and
 * returns appliedMonitor, so tests can count applies and choose which monitor the model sees.
 */
#include "ui/RouterSettingsModel.h"

#include "platform/linux/FileSecureStore.h"
#include "router/RouterCredentialStore.h"
#include "router/RouterMonitor.h"

#include "UiTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QMetaProperty>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

class RouterSettingsModelTest : public ::testing::Test {
protected:
    std::unique_ptr<RouterSettingsModel> makeModel()
    {
        // The lambda reads appliedMonitor through this each time it runs. A monitor assigned after
        // makeModel is therefore still handed over on the next apply.
        return std::make_unique<RouterSettingsModel>(world.settings, secrets, [this]() -> RouterMonitor * {
            ++applyCalls;
            return appliedMonitor;
        });
    }

    // Concatenates every file under the test home, including hidden files and subdirectories, and
    // skips paths under the secure store directory. A test can then search all other persisted
    // bytes for a secret. Files that fail to open are ignored.
    QByteArray everythingWrittenOutsideTheSecureStore() const
    {
        QByteArray all;
        QDirIterator it(world.home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(secretsDir))
                continue;
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    UiWorld world;
    // Secrets get their own directory under the home, so the scan above can exclude exactly that
    // path by prefix.
    QString secretsDir = world.home.file(QStringLiteral("secure"));
    FileSecureStore secrets {secretsDir};
    int applyCalls = 0;
    RouterMonitor *appliedMonitor = nullptr;
};

} // namespace

TEST(RouterSettingsModelRules, AcceptsOnlyAHostWithAnOptionalPort)
{
    struct Case {
        const char *address;
        bool valid;
    };
    // In these cases only a bare hostname or IPv4 address with an optional numeric port passes.
    // Schemes, paths, credentials, spaces, query or fragment marks, a non-numeric port and an
    // embedded newline are refused.
    const Case cases[] = {
        {"192.168.0.1", true},      {"router.lan", true},          {"10.213.0.2:8080", true},
        {"fritz-box.home", true},   {"", false},                   {"192.168.0.1/admin", false},
        {"http://router", false},   {"admin:pw@192.168.0.1", false}, {"router lan", false},
        {"router?cmd=1", false},    {"router#x", false},           {"10.0.0.1:port", false},
        {"r\xc3\xb6uter", false},   {"host\ninjected", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RouterSettingsModel::isValidLanAddress(QString::fromUtf8(c.address)), c.valid) << c.address;
}

TEST(RouterSettingsModelRules, StatusLineSaysWhyNothingRunsOrWhatTheMonitorSays)
{
    const QString connected = QStringLiteral("Connected");
    const QString failed = QStringLiteral("Router login failed: wrong password");
    struct Case {
        bool enabled;
        bool hasPassword;
        const QString *monitor;
        const char *text;
    };
    // Off wins whenever the feature is disabled, even with a connected monitor. When enabled
    // without a password, the line asks for one. With a password it shows the monitor's own text,
    // or Not connected when there is no monitor.
    const Case cases[] = {
        {false, false, nullptr, "Off"},
        {false, true, &connected, "Off"},
        {true, false, nullptr, "Enter the router's admin password to start comparing."},
        {true, true, nullptr, "Not connected"},
        {true, true, &connected, "Connected"},
        {true, true, &failed, "Router login failed: wrong password"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RouterSettingsModel::statusTextFor(c.enabled, c.hasPassword, c.monitor), QString::fromUtf8(c.text));
}

TEST_F(RouterSettingsModelTest, PasswordGoesOnlyToTheSecureStoreAndIsNeverReadBack)
{
    auto model = makeModel();
    ASSERT_TRUE(model->setLanAddress(QStringLiteral("10.213.0.2:8080")));
    EXPECT_FALSE(model->hasPassword());
    const QString password = QStringLiteral("s3cret-Router-pw");

    EXPECT_TRUE(model->setPassword(password));
    EXPECT_TRUE(model->hasPassword());
    EXPECT_EQ(model->passwordMessage(), QStringLiteral("Router password saved."));
    EXPECT_EQ(RouterCredentialStore(secrets).password(QStringLiteral("10.213.0.2:8080")), password);

    // No property of the model carries it, and neither the settings file nor anything else does.
    const QMetaObject *meta = model->metaObject();
    // Starting at propertyOffset skips inherited QObject properties and reads only the ones the
    // model declares.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        EXPECT_FALSE(meta->property(i).read(model.get()).toString().contains(password)) << meta->property(i).name();
    EXPECT_FALSE(everythingWrittenOutsideTheSecureStore().contains(password.toUtf8()));

    // An empty password is refused and leaves the stored one in place.
    EXPECT_FALSE(model->setPassword(QString()));
    EXPECT_EQ(RouterCredentialStore(secrets).password(QStringLiteral("10.213.0.2:8080")), password);
}

TEST_F(RouterSettingsModelTest, EveryChangeAppliesAtOnceAndABadAddressChangesNothing)
{
    auto model = makeModel();
    const QString before = model->lanAddress();

    model->setEnabled(true);
    EXPECT_TRUE(world.settings.routerReconciliationEnabled());
    EXPECT_EQ(applyCalls, 1);
    // Setting the same value again does not apply again.
    model->setEnabled(true);
    EXPECT_EQ(applyCalls, 1);

    // A rejected address keeps the previous value, sets an error and triggers no apply.
    EXPECT_FALSE(model->setLanAddress(QStringLiteral("192.168.0.1/evil")));
    EXPECT_EQ(model->lanAddress(), before);
    EXPECT_FALSE(model->addressError().isEmpty());
    EXPECT_EQ(applyCalls, 1);

    // Surrounding spaces are trimmed before the address is stored, and repeating the stored
    // address then triggers no apply.
    EXPECT_TRUE(model->setLanAddress(QStringLiteral("  10.213.0.2:8080 ")));
    EXPECT_EQ(world.settings.routerLanAddress(), QStringLiteral("10.213.0.2:8080"));
    EXPECT_TRUE(model->addressError().isEmpty());
    EXPECT_EQ(applyCalls, 2);
    EXPECT_TRUE(model->setLanAddress(QStringLiteral("10.213.0.2:8080")));
    EXPECT_EQ(applyCalls, 2);

    model->setPassword(QStringLiteral("pw"));
    EXPECT_EQ(applyCalls, 3);
    model->setEnabled(false);
    EXPECT_EQ(applyCalls, 4);
    EXPECT_EQ(model->statusText(), QStringLiteral("Off"));
}

TEST_F(RouterSettingsModelTest, StatusFollowsTheMonitorTheCompositionRootBuilt)
{
    UnreachableRouter router;
    auto monitor = std::make_unique<RouterMonitor>(world.database, *world.usage, router, world.clock);
    // Assigned before the changes below, so their apply calls hand this monitor to the model.
    appliedMonitor = monitor.get();
    auto model = makeModel();
    model->setLanAddress(QStringLiteral("10.213.0.2"));
    model->setPassword(QStringLiteral("pw"));
    model->setEnabled(true);
    EXPECT_EQ(model->monitor(), monitor.get());
    EXPECT_EQ(model->statusText(), QStringLiteral("Connecting…"));

    monitor->start();
    // Login against the unreachable router fails only after polling starts. The test therefore
    // waits up to five seconds for the monitor's text to reach the model.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->statusText() == QStringLiteral("Not logged in to the router."); }, 5000))
        << model->statusText().toStdString();
    EXPECT_TRUE(model->statusIsError());
    monitor->stop();
    // Destroying the monitor clears the model's pointer, and with no monitor the status falls back
    // to Not connected.
    monitor.reset();
    EXPECT_EQ(model->monitor(), nullptr);
    EXPECT_EQ(model->statusText(), QStringLiteral("Not connected"));
}
