/*
 * Drives the check box model against a fake platform and a scheduler run by hand, so a test
 * decides both what the platform answers and when the answer arrives. Setting the box to checked
 * only queues work; runReady() then asks for availability, shows the prompt if there is something
 * to prompt with, and delivers the flag and the notice. The fixture collects notices and change
 * signals through lambdas connected in SetUp(). The last test puts the platform's own
 * authentication in place of the fake.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>

#include "biometrics/BiometricTestSupport.h"
#include "biometrics/FingerprintFactor.h"
#include "biometrics/ui/FingerprintTileModel.h"

namespace quillvex {
namespace {

using testing::answer;
using testing::failure;
using testing::FakeLocalAuthentication;
using testing::LogRecorder;
using testing::ManualScheduler;

class FingerprintTileModelTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakeLocalAuthentication> platform = std::make_shared<FakeLocalAuthentication>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    LogRecorder log;
    // Built from platform, scheduler and log, so those three must stay declared above it: members
    // are initialised in order of declaration.
    std::unique_ptr<FingerprintTileModel> tile = std::make_unique<FingerprintTileModel>(
        std::make_shared<FingerprintFactor>(platform, log.sink()), scheduler);
    QStringList notices;
    int checkedSignals = 0;

    // The lambdas have no receiver object, so the connections last as long as the tile. What they
    // collected stays readable after a test has destroyed it.
    void SetUp() override {
        QObject::connect(tile.get(), &FingerprintTileModel::notice,
                         [this](const QString& text) { notices << text; });
        QObject::connect(tile.get(), &FingerprintTileModel::checkedChanged,
                         [this] { ++checkedSignals; });
    }
};

TEST_F(FingerprintTileModelTest, CheckingFollowsAvailabilityThenVerification) {
    struct Case {
        const char* name;
        std::function<bool()> supported;
        std::function<bool()> biometrics;
        std::function<bool()> prompt;
        bool checked;
        QStringList notices;
        int prompts;
    };
    // One yes out of the two availability questions is enough to prompt. A failing query ends like
    // missing hardware even where the other question would say yes: the box is checked with the
    // simulation notice and no prompt. Only a prompt that is cancelled or fails leaves it
    // unchecked, and then without a notice.
    const Case cases[] = {
        {"no hardware",
         answer(false),
         answer(false),
         answer(true),
         true,
         {"Biometric hardware unavailable. Simulating share verification..."},
         0},
        {"availability query fails",
         failure("no service"),
         answer(true),
         answer(true),
         true,
         {"Biometric hardware unavailable. Simulating share verification..."},
         0},
        {"verified",
         answer(true),
         answer(false),
         answer(true),
         true,
         {"Fingerprint factor validated!"},
         1},
        {"biometrics only, verified",
         answer(false),
         answer(true),
         answer(true),
         true,
         {"Fingerprint factor validated!"},
         1},
        {"prompt cancelled", answer(true), answer(true), answer(false), false, {}, 1},
        {"prompt error", answer(true), answer(true), failure("sensor gone"), false, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform->deviceSupported = c.supported;
        platform->biometrics = c.biometrics;
        platform->prompt = c.prompt;
        // Platform, tile and collected values are shared by the cases, so what the last one left
        // is cleared first.
        platform->reasons.clear();
        notices.clear();
        checkedSignals = 0;
        tile->setChecked(false);
        // Unchecking may have announced the flag itself; the count starts again so that only the
        // signals of the check below are counted.
        checkedSignals = 0;

        tile->setChecked(true);
        EXPECT_FALSE(tile->checked()) << "nothing is decided before the platform answers";
        scheduler->runReady();

        EXPECT_EQ(tile->checked(), c.checked);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(static_cast<int>(platform->reasons.size()), c.prompts);
        // Even a refusal re-announces the flag so a clicked check box snaps back.
        EXPECT_EQ(checkedSignals, 1);
    }
}

TEST_F(FingerprintTileModelTest, UncheckingClearsTheFlagWithoutAskingThePlatform) {
    tile->setChecked(true);
    scheduler->runReady();
    // The fake's own default answers are used here. Without a flag that is really set, the
    // unchecking below would prove nothing.
    ASSERT_TRUE(tile->checked());
    notices.clear();

    tile->setChecked(false);
    EXPECT_FALSE(tile->checked());
    // No queued work means the flag was cleared within the call, with no question left that could
    // reach the platform later.
    EXPECT_EQ(scheduler->pendingWork(), 0u);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(FingerprintTileModelTest, ScreenLeftBeforeTheAnswerChangesNothing) {
    platform->deviceSupported = answer(true);
    platform->prompt = answer(true);
    tile->setChecked(true);
    // The queued work outlives the model and still runs below. Availability is answered with yes,
    // so only the missing tile can hold back the prompt.
    tile.reset();  // the unlock screen goes while availability is being asked
    scheduler->runReady();
    EXPECT_TRUE(platform->reasons.empty()) << "no prompt for a screen that is gone";
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(FingerprintTileModelTest, EachCompletionSetsTheFlagByItsOwnResult) {
    platform->deviceSupported = answer(true);
    int answered = 0;
    // The count goes to 1 on the first prompt, which gives true, and to 2 on the second, which
    // gives false. Both requests are queued before either runs, so this also shows that the second
    // is not dropped while the first is pending.
    platform->prompt = [&answered] { return ++answered == 1; };  // first verified, second cancelled
    tile->setChecked(true);
    tile->setChecked(true);
    scheduler->runReady();
    EXPECT_EQ(answered, 2);
    EXPECT_FALSE(tile->checked()) << "the later answer wins";
    EXPECT_EQ(notices, QStringList{"Fingerprint factor validated!"});
}

#ifndef _WIN32
// Expects the same result as the "no hardware" case above, but from makeLocalAuthentication(). The
// guard only leaves out Windows, so this runs on every other platform.
TEST(FingerprintTileOnLinuxTest, PassesWithTheSimulationNotice) {
    auto scheduler = std::make_shared<ManualScheduler>();
    FingerprintTileModel tile(std::make_shared<FingerprintFactor>(makeLocalAuthentication()),
                              scheduler);
    QStringList notices;
    QObject::connect(&tile, &FingerprintTileModel::notice,
                     [&notices](const QString& text) { notices << text; });
    tile.setChecked(true);
    scheduler->runReady();
    EXPECT_TRUE(tile.checked());
    EXPECT_EQ(notices,
              QStringList{"Biometric hardware unavailable. Simulating share verification..."});
}
#endif

}  // namespace
}  // namespace quillvex
