/*
 * Tests the add-device view model against a fake sync source that records each call it receives as
 * a text entry in `calls`. Two plain tests check port parsing and the phase names derived from the
 * pairing state. Fixture tests drive the model through open, mode switches, close, approval,
 * failures and joins, and compare the recorded calls. Most of them clear `calls` just before the
 * step under test, so only that step's calls are compared.
 */
#include "ui/AddDeviceViewModel.h"

#include "ui/AppIconCache.h"

#include "FakeDeviceSyncSource.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace brimly;
using namespace brimly::test;

namespace {

// One fixed id, used both to make the peer discoverable and to check the text of the join call.
const QString kNearbyId = QStringLiteral("5c3e8a71-0b2d-4f6e-9a14-7d8c2b9e0f35");

class AddDeviceViewModelTest : public ::testing::Test {
protected:
    UiWorld world;
    // Members are built in declaration order: world exists before the source takes its database
    // and clock, and source and icons exist before the model.
    FakeDeviceSyncSource source {world.database, world.clock};
    std::shared_ptr<AppIconCache> icons = std::make_shared<AppIconCache>();
    AddDeviceViewModel model {source, icons};

    // The only peer the enter-code tests make discoverable. A join after chooseNearby must pass on
    // its id, host and port.
    DiscoveredPeer nearbyPeer() const
    {
        return {kNearbyId, QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"), QStringLiteral("127.0.0.7"),
                40123};
    }
};

} // namespace

// A single leading '+' and leading zeros are accepted. Values above 65535 are rejected, including
// one far past 64 bits, which must not wrap. Minus signs, a doubled '+', spaces, hex, letters and
// a non-ASCII digit are rejected too.
TEST(AddDeviceViewModelRules, PortIsADecimalUnsigned16BitNumber)
{
    const struct {
        const char *text;
        std::optional<quint16> expected;
    } cases[] = {
        {"58392", 58392}, {"+80", 80}, {"0", 0}, {"00080", 80}, {"65535", 65535},
        {"65536", std::nullopt}, {"70000", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {"-1", std::nullopt}, {"++80", std::nullopt}, {" 80", std::nullopt}, {"8o", std::nullopt},
        {"0x50", std::nullopt}, {"99999999999999999999", std::nullopt}, {"\u0663", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddDeviceViewModel::parsePort(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// The show-code side reports idle as "preparing". The enter-code side reports its own step until
// the state is paired or failed, and those override the step.
TEST(AddDeviceViewModelRules, PhasesFollowThePairingState)
{
    using Kind = PairingUIState::Kind;
    const struct {
        Kind kind;
        const char *showCode;
        const char *enterCodeBrowsing;
        const char *enterCodeManual;
    } cases[] = {
        {Kind::idle, "preparing", "browsing", "manual"},
        {Kind::advertising, "advertising", "browsing", "manual"},
        {Kind::awaitingApproval, "awaitingApproval", "browsing", "manual"},
        {Kind::paired, "paired", "paired", "paired"},
        {Kind::failed, "failed", "failed", "failed"},
    };
    for (const auto &c : cases) {
        PairingUIState state;
        state.kind = c.kind;
        EXPECT_EQ(showCodePhase(state), QString::fromLatin1(c.showCode));
        EXPECT_EQ(enterCodePhase(state, EnterCodeStep::browsing), QString::fromLatin1(c.enterCodeBrowsing));
        EXPECT_EQ(enterCodePhase(state, EnterCodeStep::manual), QString::fromLatin1(c.enterCodeManual));
    }
}

// The cases run in order on one model, so each starts from the state the previous one left.
// Changing mode first resets (stop both, go idle), then starts the new side. Repeating a mode, or
// closing twice, records nothing.
TEST_F(AddDeviceViewModelTest, OpeningSwitchingAndClosingDriveThePairingActivity)
{
    const QString resets = QStringLiteral("stopAdvertising stopDiscovering setPairingState:idle");
    const struct {
        const char *what;
        std::function<void(AddDeviceViewModel &)> act;
        QString expectedCalls;
    } cases[] = {
        {"open shows a code", [](AddDeviceViewModel &m) { m.open(); }, QStringLiteral("startAdvertising")},
        {"to Enter Code", [](AddDeviceViewModel &m) { m.selectMode(QStringLiteral("Enter Code")); },
         resets + QStringLiteral(" startDiscovering")},
        {"same mode again changes nothing", [](AddDeviceViewModel &m) { m.selectMode(QStringLiteral("Enter Code")); },
         QString()},
        {"back to Show Code", [](AddDeviceViewModel &m) { m.selectMode(QStringLiteral("Show Code")); },
         resets + QStringLiteral(" startAdvertising")},
        {"close", [](AddDeviceViewModel &m) { m.close(); }, resets},
        {"closing twice stops once", [](AddDeviceViewModel &m) { m.close(); }, QString()},
        {"reopening starts in Show Code", [](AddDeviceViewModel &m) { m.open(); }, QStringLiteral("startAdvertising")},
    };
    for (const auto &c : cases) {
        source.calls.clear();
        c.act(model);
        EXPECT_EQ(source.calls.join(QLatin1Char(' ')), c.expectedCalls) << c.what;
    }
    // The last case reopened the sheet, so it is shown and back in Show Code.
    EXPECT_TRUE(model.shown());
    EXPECT_TRUE(model.showingCode());
}

TEST_F(AddDeviceViewModelTest, ShowCodeShowsTheCodeWithItsQrImageAndANewCodeAfterSwitchingBack)
{
    EXPECT_EQ(model.intro(), QStringLiteral("Link another computer, iPhone, or Android device you own. Once paired, each "
                                            "device shares only its own daily usage totals with the other, over your "
                                            "local network."));
    model.open();
    EXPECT_EQ(model.phase(), QStringLiteral("advertising"));
    EXPECT_EQ(model.shownCode(), QStringLiteral("K7M2QX"));
    ASSERT_TRUE(model.qrSource().startsWith(QStringLiteral("image://appicon/")));
    const QImage qr = icons->get(QUrl::fromPercentEncoding(model.qrSource().mid(16).toLatin1()));
    // Each side is 33 times kQrScale pixels.
    EXPECT_EQ(qr.size(), QSize(33 * AddDeviceViewModel::kQrScale, 33 * AddDeviceViewModel::kQrScale));
    const QString firstQr = model.qrSource();

    model.selectMode(QStringLiteral("Enter Code"));
    EXPECT_EQ(model.phase(), QStringLiteral("browsing"));
    EXPECT_TRUE(model.qrSource().isEmpty());
    // Leaving Show Code also removes the QR image from the shared cache.
    EXPECT_EQ(icons->size(), 0);
    model.selectMode(QStringLiteral("Show Code"));
    // Switching back produces a new code, and with it a new image source.
    EXPECT_EQ(model.shownCode(), QStringLiteral("P4ZR9T"));
    EXPECT_NE(model.qrSource(), firstQr);
}

TEST_F(AddDeviceViewModelTest, ApprovalAsksThenTrustsOrDeclines)
{
    model.open();
    source.requestApproval(QStringLiteral("Quobel's iPhone"), QStringLiteral("ios"));
    EXPECT_EQ(model.phase(), QStringLiteral("awaitingApproval"));
    EXPECT_EQ(model.requesterName(), QStringLiteral("Quobel's iPhone"));
    EXPECT_EQ(model.requestText(), QStringLiteral("wants to join your Brimly network (iOS)"));

    // Declining ends that request and shows a fresh code.
    source.calls.clear();
    // Declining answers no, then restarts advertising for a fresh code.
    model.respond(false);
    EXPECT_EQ(source.calls, (QStringList {QStringLiteral("respond:no"), QStringLiteral("startAdvertising")}));
    EXPECT_EQ(model.phase(), QStringLiteral("advertising"));
    // No request is pending at this point, so this answer is not forwarded and approvalAnswers
    // stays 1.
    model.respond(true);
    EXPECT_EQ(source.approvalAnswers, 1);

    source.requestApproval(QStringLiteral("Quobel's iPhone"), QStringLiteral("ios"));
    model.respond(true);
    EXPECT_EQ(model.phase(), QStringLiteral("paired"));
    EXPECT_EQ(model.pairedText(), QStringLiteral("Quobel's iPhone is now trusted"));
    // Accepting adds the requester to the source's peers.
    EXPECT_EQ(source.peers().size(), 1);
}

TEST_F(AddDeviceViewModelTest, FailuresOfferTryAgainOnEitherSide)
{
    // The fake fails startAdvertising with this message. It is cleared before tryAgain so the
    // retry succeeds.
    source.advertisingFailure = QStringLiteral("Couldn't start listening for connections.");
    model.open();
    EXPECT_EQ(model.phase(), QStringLiteral("failed"));
    EXPECT_EQ(model.failureMessage(), QStringLiteral("Couldn't start listening for connections."));
    source.advertisingFailure.reset();
    model.tryAgain();
    EXPECT_EQ(model.phase(), QStringLiteral("advertising"));

    model.selectMode(QStringLiteral("Enter Code"));
    source.setDiscoveredPeers({nearbyPeer()});
    model.chooseNearby(kNearbyId);
    model.setTypedCode(QStringLiteral("k7m2qx"));
    source.joinFailure = QStringLiteral("Couldn't connect to the peer.");
    model.join();
    EXPECT_EQ(model.phase(), QStringLiteral("failed"));
    EXPECT_EQ(model.failureMessage(), QStringLiteral("Couldn't connect to the peer."));
    source.calls.clear();
    // After a failed join, tryAgain returns to browsing and only restarts discovery, with no reset
    // calls first.
    model.tryAgain();
    EXPECT_EQ(model.step(), EnterCodeStep::browsing);
    EXPECT_EQ(source.calls, QStringList {QStringLiteral("startDiscovering")});
}

TEST_F(AddDeviceViewModelTest, JoiningANearbyDeviceUpperCasesTheCode)
{
    model.open();
    model.selectMode(QStringLiteral("Enter Code"));
    EXPECT_TRUE(model.nearby().isEmpty());
    source.setDiscoveredPeers({nearbyPeer()});
    ASSERT_EQ(model.nearby().size(), 1);
    model.chooseNearby(kNearbyId);
    EXPECT_EQ(model.phase(), QStringLiteral("codeFor"));
    EXPECT_EQ(model.codeForTitle(), QStringLiteral("Enter the code shown on Quobel's Laptop"));
    // Choosing a peer is not enough; Join stays unavailable until a code is typed.
    EXPECT_FALSE(model.canJoin());
    model.setTypedCode(QStringLiteral("k7m2qx"));
    EXPECT_TRUE(model.canJoin());
    source.calls.clear();
    model.join();
    // The join call carries the upper-cased code, the peer id, host and port, in that order.
    EXPECT_EQ(source.calls.value(0), QStringLiteral("join:K7M2QX,%1,127.0.0.7,40123").arg(kNearbyId));
    EXPECT_EQ(model.phase(), QStringLiteral("paired"));
    EXPECT_EQ(model.pairedText(), QStringLiteral("Quobel's Laptop is now trusted"));
}

TEST_F(AddDeviceViewModelTest, ManualJoinNeedsAllFourFieldsAndAPort)
{
    model.open();
    model.selectMode(QStringLiteral("Enter Code"));
    model.enterManually();
    EXPECT_EQ(model.phase(), QStringLiteral("manual"));
    // canJoin only checks that all four fields are non-empty. The port is checked at join, so
    // "70000" or "port" allow Join, but it records no call. A leading '+' is accepted and the code
    // is upper-cased.
    const struct {
        const char *host;
        const char *port;
        const char *deviceId;
        const char *code;
        bool canJoin;
        const char *expectedJoin; // empty: Join does nothing
    } cases[] = {
        {"", "40123", "abc", "K7M2QX", false, ""},
        {"127.0.0.7", "", "abc", "K7M2QX", false, ""},
        {"127.0.0.7", "40123", "", "K7M2QX", false, ""},
        {"127.0.0.7", "40123", "abc", "", false, ""},
        {"127.0.0.7", "70000", "abc", "K7M2QX", true, ""},
        {"127.0.0.7", "port", "abc", "K7M2QX", true, ""},
        {"127.0.0.7", "+40123", "abc", "h3wn8c", true, "join:H3WN8C,abc,127.0.0.7,40123"},
    };
    for (const auto &c : cases) {
        // Each case resets the fake to idle and re-enters manual mode, so a pairing from the
        // previous case does not carry over.
        source.setPairingState(PairingUIState::idle());
        model.enterManually();
        model.setManualHost(QString::fromLatin1(c.host));
        model.setManualPort(QString::fromLatin1(c.port));
        model.setManualDeviceId(QString::fromLatin1(c.deviceId));
        model.setTypedCode(QString::fromLatin1(c.code));
        EXPECT_EQ(model.canJoin(), c.canJoin) << c.port;
        source.calls.clear();
        model.join();
        // filter keeps only join calls; with none, value(0) gives an empty string, which matches
        // an empty expectedJoin.
        EXPECT_EQ(source.calls.filter(QStringLiteral("join:")).value(0), QString::fromLatin1(c.expectedJoin)) << c.port;
    }
}

// Destroying an open model performs the same reset as close.
TEST_F(AddDeviceViewModelTest, ClosingTheSheetWithTheWindowStopsPairing)
{
    auto sheet = std::make_unique<AddDeviceViewModel>(source, icons);
    sheet->open();
    source.calls.clear();
    sheet.reset();
    EXPECT_EQ(source.calls.join(QLatin1Char(' ')), QStringLiteral("stopAdvertising stopDiscovering setPairingState:idle"));
}
