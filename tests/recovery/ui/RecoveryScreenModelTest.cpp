/*
 * Covers the model behind two recovery screens, chosen by Variant, which offers recovery by
 * mnemonics and by security questions on two tabs. Mnemonics go out as an event to the vault
 * controller, and the result comes back as a vault state; the tests play the controller by calling
 * applyVaultState() themselves. The order of those states carries meaning: working followed by an
 * error keeps what was typed, while an unlock, or a lock without an error, wipes it. The questions
 * tab embeds the three-step model, which works through the event loop, so tests that go through
 * its steps have to pump events.
 */
#include <gtest/gtest.h>

#include <deque>

#include "EventLoop.h"
#include "recovery/ui/RecoveryScreenModel.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;
using Variant = RecoveryScreenModel::Variant;

/// Records what a recovery screen sends to the controller and the window.
struct ScreenFakes {
    std::vector<VaultEvent> events;
    std::optional<QString> clipboard;
    QStringList notices;
    std::vector<SecurityAnswers> answerChecks;

    // The callables refer to this object, so it has to outlive the model built on them; the order
    // of declaration in the fixture matters for that reason.
    RecoveryScreenModel::Services services() {
        RecoveryScreenModel::Services s;
        s.sendVaultEvent = [this](VaultEvent event) { events.push_back(std::move(event)); };
        s.readClipboard = [this] { return clipboard; };
        s.showSuccessNotice = [this](const QString& text) { notices << text; };
        s.questions.setLocalVaultLocation = [](const std::string&, const std::string&) {};
        s.questions.currentDriveLetter = [] { return std::string("Z:"); };
        s.questions.questionsRecoveryStatus = [] {
            return QuestionsRecoveryStatus{true, "me@example.org", {"Pet?", "City?"}};
        };
        // An empty optional reports no mail error, so step 1 succeeds.
        s.questions.sendRecoveryCode = [](const std::string&, const std::string&) {
            return std::optional<std::string>();
        };
        // Answers never decrypt here: the empty result lets tests count the checks and see the
        // failure text without an unlock.
        s.questions.recoverMasterKeyWithAnswers = [this](const SecurityAnswers& answers) {
            answerChecks.push_back(answers);
            return std::optional<SecureBytes>();
        };
        s.questions.unlockWithMasterKey = [](SecureBytes) {};
        s.questions.drawCode = [] { return std::string("123456"); };
        return s;
    }

    // Reads the latest event only. No event, or one of another kind, gives an empty list, so a
    // comparison fails instead of std::get throwing.
    std::vector<std::string> recoveredMnemonics() const {
        if (events.empty()) return {};
        const auto* event = std::get_if<vaultevent::RecoverWithMnemonics>(&events.back());
        if (!event) return {};
        return {event->mnemonics.begin(), event->mnemonics.end()};
    }
};

/// Walks the questions tab to step 3 (the fakes mail "123456") and fills in every answer.
void answerAtStepThree(RecoveryScreenModel& screen) {
    auto& questions = screen.questions();
    questions.setVaultPath("/v");
    questions.setEmail("me@example.org");
    questions.sendVerificationCode();
    // A fatal failure returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_TRUE(processEventsUntil([&] { return questions.step() == 2; }));
    questions.setCode("123456");
    questions.verifyCode();
    ASSERT_EQ(questions.step(), 3);
    for (int slot = 0; slot < 3; ++slot) questions.setAnswer(slot, "answer");
}

VaultState working() {
    return VaultState::working("Reconstructing Master Key from SLIP-39 recovery mnemonics...");
}

// Each TEST_P below runs once for each screen, with GetParam() naming the variant.
class RecoveryScreenModelTest : public ::testing::TestWithParam<Variant> {
  protected:
    void SetUp() override {
        ensureQtApplication();
        // The model reacts to changes of state, so it gets a locked vault as the state to change
        // from.
        model.applyVaultState(VaultState::of(Kind::Locked));
    }

    void typeMnemonics(const QString& first, const QString& second) {
        model.setMnemonic(0, first);
        model.setMnemonic(1, second);
    }

    ScreenFakes fakes;
    RecoveryScreenModel model{GetParam(), fakes.services()};
};

// The lambda turns the parameter into a readable suffix of the test name; without it the two runs
// would be numbered 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothScreens, RecoveryScreenModelTest,
                         ::testing::Values(Variant::View, Variant::Page), [](const auto& info) {
                             return info.param == Variant::View ? "RecoveryView"
                                                                : "RecoveryModePage";
                         });

TEST_P(RecoveryScreenModelTest, SendsBothPhrasesNormalisedInFieldOrder) {
    // Normalising drops the leading 1) or 2., lowers the case and folds runs of spaces, tabs and
    // line breaks into one space, so the first field becomes "academic acid beard".
    typeMnemonics("  1)  Academic ACID\n\nbeard  ", "2. Academic  away\tbeard");
    model.submitMnemonics();
    ASSERT_EQ(fakes.events.size(), 1u);
    EXPECT_EQ(fakes.recoveredMnemonics(),
              (std::vector<std::string>{"academic acid beard", "academic away beard"}));
    EXPECT_EQ(model.shownError(), "");
}

TEST_P(RecoveryScreenModelTest, RefusesAFieldThatIsEmptyOnceNormalised) {
    // The third case holds a number and nothing else, which normalises to an empty phrase.
    const std::pair<QString, QString> cases[] = {
        {"", "academic acid"},
        {"academic acid", " \n\t "},
        {"3. ", "academic acid"},
        {"", ""},
    };
    for (const auto& [first, second] : cases) {
        typeMnemonics(first, second);
        model.submitMnemonics();
        EXPECT_EQ(model.shownError(), "Please enter at least 2 recovery mnemonics.")
            << first.toStdString() << " / " << second.toStdString();
    }
    EXPECT_TRUE(fakes.events.empty());

    // A good submission clears the refusal.
    typeMnemonics("academic acid", "academic away");
    model.submitMnemonics();
    EXPECT_EQ(model.shownError(), "");
    EXPECT_EQ(fakes.events.size(), 1u);
}

TEST_P(RecoveryScreenModelTest, TheVaultErrorHidesTheScreensOwnErrorUntilTheStateChanges) {
    model.submitMnemonics();
    ASSERT_EQ(model.shownError(), "Please enter at least 2 recovery mnemonics.");

    const std::string refused =
        "Invalid recovery phrases or insufficient threshold. Please provide at least 2 correct "
        "phrases.";
    // The vault's text takes precedence over the refusal set above, which is covered rather than
    // joined to it.
    model.applyVaultState(VaultState::error(refused, Kind::Locked));
    EXPECT_EQ(model.shownError().toStdString(), refused);

    // The tab switch clears the screen's texts, not the vault's error.
    model.showQuestionsTab();
    EXPECT_TRUE(model.questionsMode());
    EXPECT_EQ(model.shownError().toStdString(), refused);

    // Nothing is left to show: the vault's error went with its state, and the screen's own refusal
    // was cleared by the tab switch.
    model.applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_EQ(model.shownError(), "");
}

TEST_P(RecoveryScreenModelTest, SwitchingTabsKeepsTypedTextAndTheQuestionsStep) {
    typeMnemonics("academic acid", "academic away");
    model.showQuestionsTab();
    auto& questions = model.questions();
    questions.setVaultPath("/vaults/home");
    questions.setEmail("me@example.org");
    questions.sendVerificationCode();
    ASSERT_TRUE(processEventsUntil([&] { return questions.step() == 2; }));
    EXPECT_EQ(model.infoText(), "Verification code sent to me@example.org!");

    model.showPhrasesTab();
    EXPECT_FALSE(model.questionsMode());
    // The message goes with the tab, but the step it announced does not, as the check after the
    // return shows.
    EXPECT_EQ(model.infoText(), "");
    EXPECT_EQ(model.mnemonics(), (QStringList{"academic acid", "academic away"}));
    model.showQuestionsTab();
    EXPECT_EQ(questions.step(), 2);
    EXPECT_EQ(questions.email(), "me@example.org");
}

TEST_P(RecoveryScreenModelTest, AStepErrorAndAMnemonicRefusalShareOneBanner) {
    model.showQuestionsTab();
    model.questions().sendVerificationCode();  // nothing typed
    EXPECT_EQ(model.shownError(), "Please fill in both vault path and email.");
    model.showPhrasesTab();
    EXPECT_EQ(model.shownError(), "");
    model.submitMnemonics();
    EXPECT_EQ(model.shownError(), "Please enter at least 2 recovery mnemonics.");
    // The refusal belongs to the screen and is not written into the questions model, whose own
    // error is gone by now.
    EXPECT_EQ(model.questions().errorText(), "");
}

TEST_P(RecoveryScreenModelTest, PasteReplacesTheFieldAndAnEmptyClipboardChangesNothing) {
    typeMnemonics("typed one", "typed two");
    fakes.clipboard.reset();
    model.paste(0);
    fakes.clipboard = QString();
    model.paste(1);
    EXPECT_EQ(model.mnemonics(), (QStringList{"typed one", "typed two"}));

    // Pasted text goes in as it is, number included; normalising waits until the phrases are
    // submitted.
    fakes.clipboard = "1. academic acid";
    model.paste(1);
    EXPECT_EQ(model.mnemonics(), (QStringList{"typed one", "1. academic acid"}));
}

TEST_P(RecoveryScreenModelTest, ARecoveryUnderWayBlocksSubmitEverywhereAndTheFieldsOnThePage) {
    typeMnemonics("academic acid", "academic away");
    model.applyVaultState(working());
    EXPECT_TRUE(model.loading());
    // Both fields are filled, so only the running recovery can be what stops this.
    model.submitMnemonics();
    EXPECT_TRUE(fakes.events.empty());

    const bool isPage = GetParam() == Variant::Page;
    EXPECT_EQ(model.mnemonicFieldsEnabled(), !isPage);
    EXPECT_EQ(model.pasteEnabled(), !isPage);
    // These calls go past the disabled controls: on the page the model itself refuses the change,
    // while the view takes it even during the recovery.
    fakes.clipboard = "pasted";
    model.paste(0);
    model.setMnemonic(1, "typed");
    const QStringList expected =
        isPage ? QStringList{"academic acid", "academic away"} : QStringList{"pasted", "typed"};
    EXPECT_EQ(model.mnemonics(), expected);

    model.applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_TRUE(model.mnemonicFieldsEnabled());
    EXPECT_TRUE(model.pasteEnabled());
}

TEST_P(RecoveryScreenModelTest, StepThreeWaitsWhileTheVaultIsBusy) {
    model.showQuestionsTab();
    auto& questions = model.questions();
    ASSERT_NO_FATAL_FAILURE(answerAtStepThree(model));
    // Only two questions stored: the third slot reads its placeholder.
    EXPECT_EQ(questions.questionLabels(),
              (QStringList{"1. Pet?", "2. City?", "3. Security Question 3"}));

    // The questions model is ready at step 3 with its answers filled, so the refusal below comes
    // from the vault state alone.
    model.applyVaultState(working());
    EXPECT_FALSE(model.recoverAnswersEnabled());
    model.recoverWithAnswers();
    EXPECT_FALSE(questions.recovering());

    // The other operation fails (a lock would have restarted the procedure).
    model.applyVaultState(VaultState::error("Incorrect password or decryption failure.", Kind::Locked));
    model.applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_TRUE(model.recoverAnswersEnabled());
    model.recoverWithAnswers();
    ASSERT_TRUE(processEventsUntil([&] { return !questions.recovering(); }));
    // One check, not two: the call made while the vault was busy never reached the service.
    EXPECT_EQ(fakes.answerChecks.size(), 1u);
    EXPECT_EQ(model.shownError(),
              "Decryption failed. Please verify your security question answers.");
}

TEST_P(RecoveryScreenModelTest, AnUnlockOrALockWipesEverySecretAndRestartsTheQuestions) {
    const VaultState unlocked = VaultState::unlocked({}, {}, 4, 8080);
    const VaultState locked = VaultState::of(Kind::Locked);
    // Every sequence starts from the locked state applied in the loop. Working followed directly
    // by locked counts as a lock and wipes, even though the vault was not unlocked in between; a
    // failed recovery differs by the error state before the lock.
    const std::vector<std::pair<std::string, std::vector<VaultState>>> cases = {
        {"recovered", {working(), unlocked}},
        {"locked by hand, auto-lock or alarm", {unlocked, locked}},
        {"locked with progress", {unlocked, VaultState::working("Locking..."), locked}},
        {"locked while unlocking", {working(), locked}},
        {"reset", {unlocked, VaultState::of(Kind::NoVault)}},
    };
    for (const auto& [name, states] : cases) {
        // Fresh fakes and a fresh screen, so the events and checks counted at the end belong to
        // this case.
        ScreenFakes screenFakes;
        RecoveryScreenModel screen(GetParam(), screenFakes.services());
        screen.applyVaultState(locked);
        screen.setMnemonic(0, "academic acid");
        screen.setMnemonic(1, "academic away");
        auto& questions = screen.questions();
        ASSERT_NO_FATAL_FAILURE(answerAtStepThree(screen));

        for (const auto& state : states) screen.applyVaultState(state);
        if (screen.loading()) screen.applyVaultState(locked);  // nothing may still be under way

        EXPECT_EQ(screen.mnemonics(), (QStringList{"", ""})) << name;
        EXPECT_EQ(questions.step(), 1) << name;
        EXPECT_EQ(questions.answers(), (QStringList{"", "", ""})) << name;
        EXPECT_EQ(questions.code(), "") << name;
        EXPECT_EQ(questions.email(), "me@example.org") << name << ": not a secret, kept";

        // One click on either button unlocks nothing.
        screen.submitMnemonics();
        screen.recoverWithAnswers();
        // Not asserted: if a check had been started after all, this gives it time to reach the
        // fakes before they are counted.
        processEventsUntil([&] { return !questions.recovering(); });
        EXPECT_TRUE(screenFakes.events.empty()) << name;
        EXPECT_TRUE(screenFakes.answerChecks.empty()) << name;
        // The old code is gone with the step: only a newly mailed one passes.
        questions.setCode("123456");
        questions.verifyCode();
        EXPECT_EQ(questions.step(), 1) << name;
    }
}

TEST_P(RecoveryScreenModelTest, AFailedRecoveryKeepsWhatWasTypedForCorrection) {
    typeMnemonics("academic acid", "academic away");
    // Working, error, locked is how a refused recovery ends. The error in between is what tells it
    // from a lock, so the phrases stay.
    model.applyVaultState(working());
    model.applyVaultState(VaultState::error("Invalid recovery phrases", Kind::Locked));
    model.applyVaultState(VaultState::of(Kind::Locked));
    EXPECT_EQ(model.mnemonics(), (QStringList{"academic acid", "academic away"}));
}

TEST_P(RecoveryScreenModelTest, EndsAsEachScreenShouldWhenTheVaultBecomesUnlocked) {
    int closes = 0;
    QObject::connect(&model, &RecoveryScreenModel::closeRequested, [&] { ++closes; });
    // Success is tied to the change into the unlocked state, so the repeated state further down
    // must add neither a close nor a notice.
    model.applyVaultState(working());
    model.applyVaultState(VaultState::unlocked({}, {}, 4, 8080));
    model.applyVaultState(VaultState::unlocked({}, {}, 4, 8080));  // no second success

    if (GetParam() == Variant::Page) {
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(fakes.notices.isEmpty());
    } else {
        EXPECT_EQ(closes, 0);
        EXPECT_EQ(fakes.notices, QStringList{"Vault successfully recovered & unlocked!"});
    }
}

TEST_P(RecoveryScreenModelTest, AScreenOpenedOnAnUnlockedVaultReportsNothing) {
    ScreenFakes other;
    // The fixture's own model has already been given a locked state. For this one unlocked is the
    // first state it sees, so there is no change to report.
    RecoveryScreenModel fresh(GetParam(), other.services());
    int closes = 0;
    QObject::connect(&fresh, &RecoveryScreenModel::closeRequested, [&] { ++closes; });
    fresh.applyVaultState(VaultState::unlocked({}, {}, 4, 8080));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(other.notices.isEmpty());
}

TEST_P(RecoveryScreenModelTest, TextsFollowTheScreenAndTheTab) {
    const bool isPage = GetParam() == Variant::Page;
    EXPECT_EQ(model.title(), isPage ? "Reconstruct Master Key" : "Master Key Recovery");
    EXPECT_EQ(model.description(),
              isPage ? "Provide 2 out of the 3 generated SLIP-39 backup phrases to restore your "
                       "vault."
                     : "Input at least 2 of your 24-word backup mnemonics to recover your primary "
                       "vault master key.");
    EXPECT_EQ(model.mnemonicLabels(),
              isPage ? QStringList({"BACKUP RECOVERY MNEMONIC 1", "BACKUP RECOVERY MNEMONIC 2"})
                     : QStringList({"RECOVERY MNEMONIC SHARE 1", "RECOVERY MNEMONIC SHARE 2"}));
    EXPECT_EQ(model.mnemonicHints(),
              isPage ? QStringList({"Enter first recovery phrase (word string)",
                                    "Enter second recovery phrase (word string)"})
                     : QStringList({"Paste or type recovery mnemonic 1",
                                    "Paste or type recovery mnemonic 2"}));
    EXPECT_EQ(model.submitLabel(), isPage ? "RECOVER MASTER KEY" : "RECONSTRUCT & UNLOCK VAULT");
    EXPECT_EQ(model.mnemonicLines(), isPage ? 3 : 2);

    // The questions tab has one description for both variants.
    model.showQuestionsTab();
    EXPECT_EQ(model.description(),
              "Recover your primary vault using your pre-configured 3 security questions and an "
              "email verification code.");
}

// Needs the page variant alone, hence a plain TEST that sets up the application itself.
TEST(RecoveryModePageBackTest, ChecksTheStatusThenCloses) {
    ensureQtApplication();
    ScreenFakes fakes;
    RecoveryScreenModel page(Variant::Page, fakes.services());
    std::vector<std::size_t> eventsAtClose;
    // Stores how many events had been sent when the close signal came: 1 proves that the status
    // check went out first, while 0 would mean the screen closed before it.
    QObject::connect(&page, &RecoveryScreenModel::closeRequested,
                     [&] { eventsAtClose.push_back(fakes.events.size()); });
    page.goBack();
    ASSERT_EQ(fakes.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<vaultevent::CheckVaultStatus>(fakes.events[0]));
    EXPECT_EQ(eventsAtClose, std::vector<std::size_t>{1u});
}

}  // namespace
}  // namespace quillvex
