/*
 * Submits password changes to the card and checks what the dialog, the stored password and the
 * notice show afterwards. The fixture's callback plays the vault: it counts the call, then throws,
 * refuses or stores the new password. The card answers through the event loop, so submit() keeps
 * processing events until the card is no longer busy, and the tests read the results after that.
 * One test walks through the refusals, the other through a successful change.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/ui/PasswordCardModel.h"
#include "shell/ui/NoticeCenter.h"
#include "shell/ui/ShellFakes.h"
#include "support/QtTestApp.h"

namespace quillvex {
namespace {

/// The card over a password held in memory, changed as the vault service would change it.
class PasswordCardModelTest : public ::testing::Test {
  protected:
    PasswordCardModelTest() { qtTestApp(); }

    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    NoticeCenter notices{scheduler};
    std::string password = "the old password";
    std::optional<std::string> writeFailure;
    int changes = 0;
    PasswordCardModel card{[this](std::string_view current, std::string_view next) {
                               ++changes;
                               // The card must tell three outcomes apart: an exception for a
                               // failed write, false for a wrong current password, true for a
                               // change. The count goes up first, so refused calls are included.
                               if (writeFailure) throw std::runtime_error(*writeFailure);
                               if (current != password) return false;
                               password = next;
                               return true;
                           },
                           notices};

    void submit(const char* current, const char* next, const char* confirmation) {
        card.submit(QString::fromUtf8(current), QString::fromUtf8(next),
                    QString::fromUtf8(confirmation));
        // An ASSERT in a helper only leaves the helper, so after a timeout the calling test still
        // goes on to its own checks.
        ASSERT_TRUE(processEventsUntil([&] { return !card.busy(); }));
    }
};

TEST_F(PasswordCardModelTest, RefusalsKeepTheDialogOpenAndThePasswordAsItWas) {
    struct Case {
        const char* name;
        const char* current;
        const char* next;
        const char* confirmation;
        std::optional<std::string> writeFailure;
        // A fragment to look for in the message, not the whole text: "match" is enough for the
        // confirmation case, and the write failure is known by the words before its cause.
        const char* error;
        // False where the card refuses the input itself, before the vault callback is called;
        // changes must then stay 0.
        bool reachesTheVault;
    };
    for (const Case& c : {
             Case{"no current password",
                  "",
                  "a new password 1",
                  "a new password 1",
                  {},
                  "Please enter the current password.",
                  false},
             Case{"a new password too short",
                  "the old password",
                  "short",
                  "short",
                  {},
                  "Password must be at least 8 characters",
                  false},
             Case{"a confirmation that differs",
                  "the old password",
                  "a new password 1",
                  "a new password 2",
                  {},
                  "match",
                  false},
             Case{"a wrong current password",
                  "not the password",
                  "a new password 1",
                  "a new password 1",
                  {},
                  "The current password does not open this vault; nothing was changed.",
                  true},
             Case{"vault.json cannot be written", "the old password", "a new password 1",
                  "a new password 1", "disk full", "The password was not changed: ", true},
         }) {
        SCOPED_TRACE(c.name);
        writeFailure = c.writeFailure;
        changes = 0;
        card.open();
        submit(c.current, c.next, c.confirmation);
        EXPECT_TRUE(card.dialogOpen());
        EXPECT_NE(card.error().toStdString().find(c.error), std::string::npos)
            << card.error().toStdString();
        EXPECT_EQ(changes, c.reachesTheVault ? 1 : 0);
        EXPECT_EQ(password, "the old password");
        card.cancel();
        EXPECT_FALSE(card.dialogOpen());
    }
}

TEST_F(PasswordCardModelTest, AChangeClosesTheDialogAndSaysThePhrasesStayValid) {
    card.open();
    submit("the old password", "a new password 1", "a new password 1");
    EXPECT_EQ(password, "a new password 1");
    EXPECT_FALSE(card.dialogOpen());
    EXPECT_TRUE(card.error().isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return notices.visible(); }));
    EXPECT_EQ(notices.text(), "Password changed. The backup phrases stay valid.");
    EXPECT_FALSE(notices.isError());
}

}  // namespace
}  // namespace quillvex
