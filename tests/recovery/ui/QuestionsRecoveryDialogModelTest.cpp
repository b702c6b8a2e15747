/*
 * Drives the set-up dialog's model with two callbacks in place of the vault service, one to
 * configure recovery and one to disable it. A save first checks the form and refuses a blank field
 * at once; otherwise the dialog closes, the configure callback runs, and its outcome comes back
 * through the event loop as a notice. The fixture records signals and calls, so the tests can
 * compare order, texts and passed values. Failures are injected through replaceable hooks that the
 * callbacks run last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "EventLoop.h"
#include "recovery/ui/QuestionsRecoveryDialogModel.h"

namespace quillvex {
namespace {

struct Notice {
    QString text;
    bool isError;
    bool operator==(const Notice&) const = default;
};

/// Records what the dialog asks of the vault service and of the settings screen.
class QuestionsRecoveryDialogModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureQtApplication();
        QObject::connect(&model, &QuestionsRecoveryDialogModel::noticeRequested,
                         [this](const QString& text, bool isError) {
                             notices.push_back({text, isError});
                         });
        QObject::connect(&model, &QuestionsRecoveryDialogModel::closeRequested, [this] {
            ++closes;
            events.push_back("close");
        });
        QObject::connect(&model, &QuestionsRecoveryDialogModel::settingsRefreshRequested, [this] {
            ++refreshes;
            events.push_back("refresh");
        });
    }

    void fill(const QString& email, const QString& a, const QString& b, const QString& c) {
        model.setEmail(email);
        model.setAnswer(0, a);
        model.setAnswer(1, b);
        model.setAnswer(2, c);
    }
    // A fatal failure in here ends only this helper, not the test that called it, so a timeout is
    // followed by the test's own checks.
    void waitForNotice() {
        ASSERT_TRUE(processEventsUntil([this] { return !notices.empty(); }));
    }

    struct Configured {
        std::string email;
        SecurityQuestionTexts questions;
        SecurityAnswers answers;
    };
    // Declared before the model, like the hooks and call records its callbacks use, so they still
    // exist while the model is being destroyed.
    std::mutex mutex;
    std::vector<Configured> configured;
    std::function<void()> configureFailure = [] {};
    int disables = 0;
    std::function<void()> disableFailure = [] {};

    QuestionsRecoveryDialogModel model{{
        [this](const std::string& email, const SecurityQuestionTexts& questions,
               const SecurityAnswers& answers) {
            {
                // Recorded before the hook runs, so a call that then fails is still counted. The
                // inner scope frees the mutex before the hook is called.
                std::lock_guard lock(mutex);
                configured.push_back({email, questions, answers});
            }
            configureFailure();
        },
        [this] {
            {
                std::lock_guard lock(mutex);
                ++disables;
            }
            disableFailure();
        },
    }};
    std::vector<Notice> notices;
    // One list for both signals, because separate counters could not show which came first.
    std::vector<std::string> events;
    int closes = 0;
    int refreshes = 0;
};

TEST_F(QuestionsRecoveryDialogModelTest, OpensWithTheFirstThreeQuestionsAndEmptyFields) {
    model.setEmail("x@y.z");
    model.chooseQuestion(0, 5);
    model.setAnswer(2, "left over");
    model.reset();
    EXPECT_EQ(model.email(), "");
    EXPECT_EQ(model.questionIndexes(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(model.answers(), (QStringList{"", "", ""}));
    EXPECT_EQ(model.questionCatalogue().size(), 6);
    EXPECT_EQ(model.questionCatalogue()[2], "What is your mother's maiden name?");
}

TEST_F(QuestionsRecoveryDialogModelTest, IncompleteFormsStayOpenWithANotice) {
    // Each form has one blank field; a field of spaces or tabs counts as blank.
    const std::vector<QStringList> forms = {{"", "a", "b", "c"},
                                            {"  ", "a", "b", "c"},
                                            {"x@y.z", "a", " \t", "c"},
                                            {"x@y.z", "a", "b", ""}};
    for (const auto& form : forms) {
        notices.clear();
        fill(form[0], form[1], form[2], form[3]);
        // No turn of the event loop is needed: the refusal is raised inside saveSetup().
        model.saveSetup();
        EXPECT_EQ(notices, (std::vector<Notice>{{"Please fill in email and all 3 answers.", true}}))
            << form.join('|').toStdString();
    }
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(configured.empty());
}

TEST_F(QuestionsRecoveryDialogModelTest, SavesTrimmedValuesAndTheChosenQuestionsAfterClosing) {
    // Slot 0 keeps question 0, while slots 1 and 2 both take index 5, the last of the six
    // catalogue entries.
    model.chooseQuestion(1, 5);
    model.chooseQuestion(2, 5);  // the same question twice is allowed
    // Only the outer spaces go; the capitals in the address and the answers reach the service
    // unchanged.
    fill(" Owner@Example.org ", " Rex", "Dune ", " Dune ");
    model.saveSetup();
    waitForNotice();

    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0].email, "Owner@Example.org");
    EXPECT_EQ(configured[0].questions,
              (SecurityQuestionTexts{"What was the name of your first pet?",
                                     "What is your favorite book or movie?",
                                     "What is your favorite book or movie?"}));
    EXPECT_EQ(configured[0].answers, (SecurityAnswers{"Rex", "Dune", "Dune"}));
    EXPECT_EQ(model.answers(), (QStringList{"", "", ""})) << "a closed dialog keeps no answer";
    EXPECT_EQ(events, (std::vector<std::string>{"close", "refresh"}));
    EXPECT_EQ(notices,
              (std::vector<Notice>{{"Security questions recovery enabled successfully!", false}}));
}

TEST_F(QuestionsRecoveryDialogModelTest, ReportsAFailedSetUpWithTheErrorText) {
    // The text of what() differs between standard libraries, so the expected notice below is built
    // from this object instead of a literal.
    const std::filesystem::filesystem_error diskFull(
        "write failed", std::make_error_code(std::errc::no_space_on_device));
    struct Case {
        std::exception_ptr failure;
        std::string notice;
    };
    const Case cases[] = {
        {std::make_exception_ptr(
             std::runtime_error("Vault must be unlocked to configure recovery options.")),
         "Failed to set up recovery: Exception: Vault must be unlocked to configure recovery "
         "options."},
        // Errors of the file system keep their own text.
        {std::make_exception_ptr(diskFull),
         std::string("Failed to set up recovery: ") + diskFull.what()},
    };
    for (const auto& c : cases) {
        notices.clear();
        // The closure holds its own copy of the exception pointer, and rethrowing it makes the
        // callback fail with the original type.
        configureFailure = [failure = c.failure] { std::rethrow_exception(failure); };
        // The same model serves both cases, and a save empties the answers, so the form has to be
        // filled again.
        fill("x@y.z", "a", "b", "c");
        model.saveSetup();
        waitForNotice();
        EXPECT_EQ(notices, (std::vector<Notice>{{QString::fromStdString(c.notice), true}}));
    }
}

TEST_F(QuestionsRecoveryDialogModelTest, DeactivationRefreshesAndNoticesInTheErrorColour) {
    model.deactivateRecovery();
    waitForNotice();
    EXPECT_EQ(disables, 1);
    EXPECT_EQ(refreshes, 1);
    // Success here still carries isError = true, unlike the notice after a successful set-up.
    EXPECT_EQ(notices, (std::vector<Notice>{{"Security questions recovery deactivated.", true}}));
}

// Announcing success when the recovery copy of the key is still on disk would mislead.
TEST_F(QuestionsRecoveryDialogModelTest, AFailedDeactivationIsNotReportedAsDone) {
    disableFailure = [] { throw std::runtime_error("The vault folder /gone does not exist"); };
    model.deactivateRecovery();
    waitForNotice();
    EXPECT_EQ(notices, (std::vector<Notice>{{"Failed to deactivate recovery: Exception: The vault "
                                             "folder /gone does not exist",
                                             true}}));
}

}  // namespace
}  // namespace quillvex
