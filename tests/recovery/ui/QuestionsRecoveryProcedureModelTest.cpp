/*
 * Drives the three-step recovery form through fakes for the services it calls. Step 1 switches the
 * vault location, reads the recovery status, compares the address and mails a drawn code; step 2
 * compares the typed code; step 3 hands the answers over and passes the returned key to the
 * unlock. Sending and answer checking finish through the event loop, so the helpers pump events
 * until busy() or recovering() is false, while verifyCode() acts at once. Promises used as gates
 * hold a mail back where a test has to act in the middle of a send.
 */
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>

#include "EventLoop.h"
#include "recovery/ui/QuestionsRecoveryProcedureModel.h"

namespace quillvex {
namespace {

/// Recording stand-ins for the vault service, the mailer and the vault controller.
struct Fakes {
    std::mutex mutex;  // the blocking services run on worker threads
    std::vector<std::pair<std::string, std::string>> locationSwitches;
    std::string driveLetter = "Q:";
    QuestionsRecoveryStatus status{true, "  Owner@Example.ORG ", {"Pet?", "City?", "Book?"}};
    // Used up from the front, one for each draw; how many are left tells a test how far a send has
    // come.
    std::deque<std::string> codes{"482913", "105577", "999999"};
    std::vector<std::pair<std::string, std::string>> mails;
    // Empty means the mail was accepted; a text is the refusal shown to the user.
    std::optional<std::string> mailError;
    std::shared_future<void> mailGate;  // holds the send back while set
    std::string locationError;
    std::vector<SecurityAnswers> recoveries;
    // Empty stands for answers that do not decrypt the key.
    std::optional<SecureBytes> recoveredKey =
        SecureBytes(std::string_view("0123456789abcdef0123456789abcdef"));
    std::vector<SecureBytes> unlocks;

    // The callables are matched to the fields of Services by position, so their order matters.
    // They keep a pointer to this object, which must outlive the model.
    QuestionsRecoveryProcedureModel::Services services() {
        return {
            [this](const std::string& path, const std::string& drive) {
                std::lock_guard lock(mutex);
                // Noted before the throw, so that a failed switch still counts as one.
                locationSwitches.emplace_back(path, drive);
                if (!locationError.empty()) throw std::runtime_error(locationError);
            },
            [this] { return driveLetter; },
            [this] { return status; },
            [this](const std::string& address, const std::string& code) {
                // Waits before locking, so a held mail does not block the other fakes that take
                // the mutex.
                if (mailGate.valid()) mailGate.wait();
                std::lock_guard lock(mutex);
                mails.emplace_back(address, code);
                return mailError;
            },
            [this](const SecurityAnswers& answers) {
                std::lock_guard lock(mutex);
                recoveries.push_back(answers);
                return recoveredKey;
            },
            [this](SecureBytes key) { unlocks.push_back(std::move(key)); },
            [this] {
                auto code = codes.front();
                codes.pop_front();
                return code;
            },
        };
    }
};

class QuestionsRecoveryProcedureModelTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureQtApplication(); }

    void typeFolderAndEmail(const QString& folder, const QString& email) {
        model.setVaultPath(folder);
        model.setEmail(email);
    }
    /// Presses "SEND VERIFICATION CODE" and waits until the attempt has ended.
    void sendCode() {
        model.sendVerificationCode();
        ASSERT_TRUE(processEventsUntil([this] { return !model.busy(); }));
    }
    void reachStep2() {
        typeFolderAndEmail("/vaults/home", "owner@example.org");
        sendCode();
        ASSERT_EQ(model.step(), 2) << model.errorText().toStdString();
    }
    void reachStep3() {
        reachStep2();
        // The code comes from the latest mail, so this helper works whichever scripted code was
        // drawn.
        model.setCode(QString::fromStdString(fakes.mails.back().second));
        model.verifyCode();
        ASSERT_EQ(model.step(), 3) << model.errorText().toStdString();
    }
    void answer(const QString& a, const QString& b, const QString& c) {
        model.setAnswer(0, a);
        model.setAnswer(1, b);
        model.setAnswer(2, c);
    }
    /// Presses "RECOVER & UNLOCK VAULT" and waits until the answers were checked.
    void recover() {
        // When the answers are refused beforehand nothing starts, and the wait ends at once.
        model.recoverAndUnlock();
        ASSERT_TRUE(processEventsUntil([this] { return !model.recovering(); }));
    }

    Fakes fakes;
    QuestionsRecoveryProcedureModel model{fakes.services()};
};

TEST_F(QuestionsRecoveryProcedureModelTest, WalksThroughTheThreeStepsToTheUnlock) {
    typeFolderAndEmail("  /vaults/home \n", " OWNER@example.org ");
    sendCode();

    ASSERT_EQ(fakes.locationSwitches.size(), 1u);
    EXPECT_EQ(fakes.locationSwitches[0],
              std::make_pair(std::string("/vaults/home"), std::string("Q:")));
    ASSERT_EQ(fakes.mails.size(), 1u);
    // The mail goes to the address as typed (trimmed), not as stored.
    EXPECT_EQ(fakes.mails[0],
              std::make_pair(std::string("OWNER@example.org"), std::string("482913")));
    EXPECT_EQ(model.step(), 2);
    EXPECT_EQ(model.infoText(), "Verification code sent to OWNER@example.org!");
    EXPECT_EQ(model.errorText(), "");

    model.setCode(" 482913\t");
    model.verifyCode();
    EXPECT_EQ(model.step(), 3);
    EXPECT_EQ(model.infoText(), "Email code verified. Answer your security questions.");
    EXPECT_EQ(model.questionLabels(), (QStringList{"1. Pet?", "2. City?", "3. Book?"}));

    // Outer spaces are cut but capitals stay, so the first answer reaches the recovery service as
    // Rex.
    answer(" Rex ", "Paris", "Dune ");
    recover();
    ASSERT_EQ(fakes.recoveries.size(), 1u);
    EXPECT_EQ(fakes.recoveries[0], (SecurityAnswers{"Rex", "Paris", "Dune"}));
    ASSERT_EQ(fakes.unlocks.size(), 1u);
    EXPECT_TRUE(fakes.unlocks[0] == *fakes.recoveredKey);
    EXPECT_EQ(model.errorText(), "");
    EXPECT_EQ(model.infoText(), "");
}

TEST_F(QuestionsRecoveryProcedureModelTest, StepOneRefusalsEndTheAttemptAtStepOne) {
    struct Case {
        const char* name;
        QString folder;
        QString email;
        std::function<void(Fakes&)> arrange;
        const char* error;
        bool switchesLocation;
    };
    // Blank fields are refused before the location is touched. The other cases get as far as the
    // switch, including the status and address refusals, which therefore come after it. A failed
    // switch is shown with the prefix "Exception: ", a mailer's text as it is.
    const Case cases[] = {
        {"no folder", " ", "owner@example.org", [](Fakes&) {},
         "Please fill in both vault path and email.", false},
        {"no address", "/v", "\t", [](Fakes&) {}, "Please fill in both vault path and email.",
         false},
        {"not configured", "/v", "owner@example.org", [](Fakes& f) { f.status.enabled = false; },
         "Security questions recovery is not configured for this vault.", true},
        {"other address", "/v", "someone@example.org", [](Fakes&) {},
         "Incorrect recovery email address.", true},
        {"no stored address", "/v", "owner@example.org", [](Fakes& f) { f.status.email.reset(); },
         "Incorrect recovery email address.", true},
        {"mail refused", "/v", "owner@example.org",
         [](Fakes& f) { f.mailError = "Invalid `to` field."; }, "Invalid `to` field.", true},
        {"switch fails", "/v", "owner@example.org",
         [](Fakes& f) { f.locationError = "Remount failed"; }, "Exception: Remount failed", true},
    };
    for (const auto& c : cases) {
        // Hides the fixture's member: each case starts from fresh fakes and a fresh model, so an
        // arranged fault cannot leak into the next.
        Fakes fakes;
        c.arrange(fakes);
        QuestionsRecoveryProcedureModel procedure(fakes.services());
        procedure.setVaultPath(c.folder);
        procedure.setEmail(c.email);
        procedure.sendVerificationCode();
        ASSERT_TRUE(processEventsUntil([&] { return !procedure.busy(); })) << c.name;
        EXPECT_EQ(procedure.errorText(), c.error) << c.name;
        EXPECT_EQ(procedure.step(), 1) << c.name;
        EXPECT_EQ(fakes.locationSwitches.size(), c.switchesLocation ? 1u : 0u) << c.name;
    }
}

TEST_F(QuestionsRecoveryProcedureModelTest, IsBusyExactlyWhileTheCodeIsBeingSent) {
    std::promise<void> release;
    fakes.mailGate = release.get_future().share();
    typeFolderAndEmail("/v", "owner@example.org");
    model.sendVerificationCode();
    // True before any event is processed, which is what lets the second press below be ignored.
    EXPECT_TRUE(model.busy());
    model.sendVerificationCode();  // a second press while busy does nothing
    // Three codes were scripted, so two left means one draw, and the send is now at the gate or
    // about to reach it.
    ASSERT_TRUE(processEventsUntil([this] { return fakes.codes.size() == 2; }));  // code drawn
    EXPECT_TRUE(model.busy());
    release.set_value();
    ASSERT_TRUE(processEventsUntil([this] { return !model.busy(); }));
    EXPECT_EQ(fakes.mails.size(), 1u);
    EXPECT_EQ(model.step(), 2);
}

TEST_F(QuestionsRecoveryProcedureModelTest, ResendAfterAFailureDrawsANewCodeAndOnlyTheLastCounts) {
    fakes.mailError = "SMTP server returned status 500";
    typeFolderAndEmail("/v", "owner@example.org");
    sendCode();
    EXPECT_EQ(model.errorText(), "SMTP server returned status 500");
    fakes.mailError.reset();
    // The failed mail already used 482913, so this one carries 105577.
    sendCode();
    ASSERT_EQ(fakes.mails.size(), 2u);
    EXPECT_NE(fakes.mails[0].second, fakes.mails[1].second);

    model.setCode(QString::fromStdString(fakes.mails[0].second));
    model.verifyCode();
    EXPECT_EQ(model.errorText(), "Invalid verification code.");
    EXPECT_EQ(model.step(), 2);
    model.setCode(QString::fromStdString(fakes.mails[1].second));
    model.verifyCode();
    EXPECT_EQ(model.step(), 3);
}

TEST_F(QuestionsRecoveryProcedureModelTest, CodeChecks) {
    reachStep2();
    struct Case {
        QString entered;
        const char* error;
    };
    // The inner space of 482 913 is not removed, and 0482913 fails although it is the same number:
    // the codes are compared as text after trimming.
    const Case refused[] = {{"", "Please enter the 6-digit code."},
                            {"   ", "Please enter the 6-digit code."},
                            {"482 913", "Invalid verification code."},
                            {"482914", "Invalid verification code."},
                            {"0482913", "Invalid verification code."}};
    for (const auto& c : refused) {
        model.setCode(c.entered);
        model.verifyCode();
        EXPECT_EQ(model.errorText(), c.error) << c.entered.toStdString();
        EXPECT_EQ(model.step(), 2);
    }
    // Refusals do not use the code up: it still passes afterwards, with its outer whitespace
    // trimmed.
    model.setCode("\n482913 ");
    model.verifyCode();
    EXPECT_EQ(model.step(), 3);
    EXPECT_EQ(model.errorText(), "");
}

TEST_F(QuestionsRecoveryProcedureModelTest, MissingQuestionTextsShowPlaceholders) {
    // Changed before step 1 runs, because the model takes the questions from the status it reads
    // there.
    fakes.status.questions = {"Pet?", "City?"};
    reachStep3();
    EXPECT_EQ(model.questionLabels(),
              (QStringList{"1. Pet?", "2. City?", "3. Security Question 3"}));
}

TEST_F(QuestionsRecoveryProcedureModelTest, PlaceholdersBeforeAnyQuestionsAreKnown) {
    EXPECT_EQ(model.questionLabels(),
              (QStringList{"1. Security Question 1", "2. Security Question 2",
                           "3. Security Question 3"}));
}

TEST_F(QuestionsRecoveryProcedureModelTest, AnswerChecks) {
    reachStep3();
    // One blank among the three is enough to stop the check before the service is called.
    answer("Rex", "  ", "Dune");
    recover();
    EXPECT_EQ(model.errorText(), "Please answer all 3 questions.");
    EXPECT_TRUE(fakes.recoveries.empty());

    fakes.recoveredKey.reset();
    answer("Rex", "Paris", "Dune");
    recover();
    EXPECT_EQ(model.errorText(),
              "Decryption failed. Please verify your security question answers.");
    // Staying at step 3 lets the user correct the answers without a new code.
    EXPECT_EQ(model.step(), 3);
    EXPECT_TRUE(fakes.unlocks.empty());
}

TEST_F(QuestionsRecoveryProcedureModelTest, WorkUnderWayWhenItRestartsNeitherUnlocksNorAdvances) {
    reachStep3();
    answer("rex", "paris", "dune");
    model.recoverAndUnlock();  // the key comes back after the restart
    // No events were processed since the call, so the key cannot have been applied yet and arrives
    // at a form that has started over.
    model.restart();
    ASSERT_TRUE(processEventsUntil([this] { return !model.recovering(); }));
    EXPECT_TRUE(fakes.unlocks.empty());
    EXPECT_EQ(model.step(), 1);

    std::promise<void> release;
    fakes.mailGate = release.get_future().share();
    typeFolderAndEmail("/vaults/home", "owner@example.org");
    model.sendVerificationCode();
    // The second code is drawn just before its mail goes out, which now waits at the gate.
    ASSERT_TRUE(processEventsUntil([this] { return fakes.codes.size() == 1; }));
    // One of three codes is left: reachStep3() used the first and this send the second. The mail
    // ends after the restart, so its success must not move the form to step 2.
    model.restart();
    release.set_value();
    ASSERT_TRUE(processEventsUntil([this] { return !model.busy(); }));
    EXPECT_EQ(model.step(), 1) << "the code mailed before the restart was wiped";
}

TEST_F(QuestionsRecoveryProcedureModelTest, StepsDoNotRunOutOfOrder) {
    // 482913 is the code the first send would draw, but nothing was sent, so it must not count.
    model.setCode("482913");
    model.verifyCode();
    answer("a", "b", "c");
    model.recoverAndUnlock();
    EXPECT_EQ(model.step(), 1);
    // Checked without pumping events: at step 1 the call must not even start.
    EXPECT_FALSE(model.recovering());
    EXPECT_TRUE(fakes.recoveries.empty());
}

}  // namespace
}  // namespace quillvex
