/*
 * Puts the recovery card over a status that the tests can switch, and checks what it offers when
 * recovery is inactive, active or unreadable. The card takes the status from a callback and asks
 * again on refresh(). What press() does depends on that state: an inactive card resets the
 * dialog's fields and asks for it to be shown, while an active one runs the deactivation, which
 * clears enabled and ends in a notice.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "recovery/ui/QuestionsRecoveryDialogModel.h"
#include "settings/ui/RecoveryCardModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/ShellFakes.h"
#include "support/QtTestApp.h"

namespace quillvex {
namespace {

/// The card over a recovery status held in memory; the dialog's deactivation clears it as
/// the vault service would.
class RecoveryCardModelTest : public ::testing::Test {
  protected:
    RecoveryCardModelTest() { qtTestApp(); }

    QuestionsRecoveryDialogModel* makeDialog() {
        QuestionsRecoveryDialogModel::Services services;
        services.configureQuestionsRecovery = [](const std::string&, const SecurityQuestionTexts&,
                                                 const SecurityAnswers&) {};
        services.disableQuestionsRecovery = [this] {
            ++disabled;
            enabled = false;
        };
        // Parented to owner, which deletes it, so the caller gets a plain pointer and must not
        // delete it.
        return new QuestionsRecoveryDialogModel(std::move(services), &owner);
    }

    // Declared before card and therefore destroyed after it. A QObject deletes the children it
    // still has, and card, being a member and not a heap object, must be gone by then.
    QObject owner;
    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    NoticeCenter notices{scheduler};
    // Atomic so that the callbacks may run on another thread than the one that checks the values.
    std::atomic<bool> enabled{false};
    std::atomic<int> disabled{0};
    RecoveryCardModel card{[this] {
                               QuestionsRecoveryStatus status;
                               status.enabled = enabled;
                               if (enabled) status.email = "Owner@Example.org";
                               return status;
                           },
                           makeDialog(), notices, true, &owner};
};

TEST_F(RecoveryCardModelTest, InactiveCardOffersTheSetUpDialogWithItsFieldsReset) {
    EXPECT_EQ(card.heading(), "VAULT RECOVERY MECHANISMS");
    EXPECT_EQ(card.title(), "Questions & Email OTP Recovery");
    EXPECT_FALSE(card.active());
    EXPECT_EQ(card.badge(), "INACTIVE");
    EXPECT_EQ(card.text(),
              "Configure 3 security questions and an email verification code to recover your "
              "Master Password if forgotten.");
    EXPECT_EQ(card.buttonText(), "CONFIGURE RECOVERY");

    auto* dialog = qobject_cast<QuestionsRecoveryDialogModel*>(card.dialog());
    ASSERT_NE(dialog, nullptr);
    dialog->setEmail("left over");
    int opened = 0;
    QObject::connect(&card, &RecoveryCardModel::dialogRequested, [&opened] { ++opened; });
    card.press();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dialog->email(), "");
    EXPECT_EQ(disabled, 0);
}

TEST_F(RecoveryCardModelTest, ActiveCardNamesTheAddressAndDeactivatesAtOnceWithANotice) {
    enabled = true;
    // Changing enabled tells the card nothing; it shows the new state only after it reads the
    // status again.
    card.refresh();
    EXPECT_EQ(card.badge(), "ACTIVE");
    EXPECT_EQ(card.text(),
              "Master Password recovery is active. Linked to email: Owner@Example.org.");
    EXPECT_EQ(card.buttonText(), "DEACTIVATE RECOVERY");

    int opened = 0;
    QObject::connect(&card, &RecoveryCardModel::dialogRequested, [&opened] { ++opened; });
    card.press();
    ASSERT_TRUE(processEventsUntil([&] { return notices.visible(); }));
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(notices.text(), "Security questions recovery deactivated.");
    // The deactivation worked, yet its notice is expected in the error style.
    EXPECT_TRUE(notices.isError());
    // Redrawn from the stored state.
    EXPECT_FALSE(card.active());
    EXPECT_EQ(card.buttonText(), "CONFIGURE RECOVERY");
}

TEST_F(RecoveryCardModelTest, ACardThatCannotSendCodesSaysSoWhetherActiveOrNot) {
    EXPECT_EQ(card.sendingWarning(), "") << "configured: nothing to say";
    // A second card with its own dialog, told by the last argument that codes cannot be sent. The
    // fixture's card was given true.
    RecoveryCardModel unconfigured(
        [this] {
            QuestionsRecoveryStatus status;
            status.enabled = enabled;
            return status;
        },
        makeDialog(), notices, false);
    for (const bool active : {false, true}) {
        enabled = active;
        unconfigured.refresh();
        EXPECT_EQ(unconfigured.active(), active);
        EXPECT_EQ(
            unconfigured.sendingWarning(),
            "Recovery codes cannot be e-mailed: QUILLVEX_RECOVERY_EMAIL_API_KEY is not set for "
            "this application, so recovery by security questions will fail until it is.");
    }
}

TEST_F(RecoveryCardModelTest, AnUnreadableStatusOffersTheSetUp) {
    // The callback throws whenever the status is read, so the card must catch that and fall back
    // to inactive.
    RecoveryCardModel failing([]() -> QuestionsRecoveryStatus { throw std::runtime_error("io"); },
                              makeDialog(), notices, true);
    EXPECT_FALSE(failing.active());
    EXPECT_EQ(failing.buttonText(), "CONFIGURE RECOVERY");
}

}  // namespace
}  // namespace quillvex
