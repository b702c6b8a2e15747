/*
 * Checks the create and open dialogs for local vaults, from the values they start with to the
 * profile switch they trigger. Both models act through one VaultDialogActions built on
 * DialogFakes, which records switches, vault events and notices. A confirmed dialog closes first;
 * the switch, its follow-up event and the notice are checked after the event loop has run.
 * Creating ends in a vault reset, opening in a status check, and a failed switch in an error
 * notice alone.
 */
#include <gtest/gtest.h>

#include "DialogFakes.h"
#include "vault/ui/CreateVaultDialogModel.h"
#include "vault/ui/OpenVaultDialogModel.h"

namespace quillvex {
namespace {

class LocalVaultDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureQtApplication(); }

    /// Waits until the switch has run and its follow-up reached the window.
    bool settled() {
        // A notice serves as the end signal because success and failure both produce one. A
        // refused or ignored create produces none, so those tests process events once instead of
        // waiting here.
        return processEventsUntil([this] { return !fakes.notices.empty(); });
    }

    // Must stay above actions, which is initialized from fakes.services().
    DialogFakes fakes;
    VaultDialogActions actions{fakes.services()};
};

// The name starts as "Primary" while the path is still the profile's folder, not
// "/home/owner/.quillvex_vault_Primary": a folder is derived only once a name is set.
TEST_F(LocalVaultDialogsTest, CreateDialogOpensWithTheProfilesFolderAndLetter) {
    CreateVaultDialogModel dialog(actions);
    EXPECT_EQ(dialog.vaultName(), "Primary");
    EXPECT_EQ(dialog.vaultPath(), "/home/owner/Data");
    EXPECT_EQ(dialog.driveLetter(), "V:");
    EXPECT_EQ(dialog.driveLetters(),
              (QStringList{"D:", "E:", "F:", "G:", "H:", "V:", "W:", "X:", "Y:", "Z:"}));
}

TEST_F(LocalVaultDialogsTest, TypedNamesBecomeASanitisedFolderBesideTheCurrentVault) {
    // Each character other than an ASCII letter, digit or underscore becomes one underscore. The
    // seven characters of "/../../" give seven underscores, so a typed name can't climb out of the
    // parent folder. "é" gives one underscore although it takes two bytes in UTF-8, and the hyphen
    // gives the second one in "Caf__2". The parent, /home/owner, is that of the profile's folder
    // /home/owner/Data.
    const std::pair<QString, QString> cases[] = {
        {"My Vault", "/home/owner/.quillvex_vault_My_Vault"},
        {"a b!", "/home/owner/.quillvex_vault_a_b_"},
        {"x/../../etc", "/home/owner/.quillvex_vault_x_______etc"},
        {QString::fromUtf8("Café-2"), "/home/owner/.quillvex_vault_Caf__2"},
        {"under_score9", "/home/owner/.quillvex_vault_under_score9"},
    };
    for (const auto& [name, folder] : cases) {
        CreateVaultDialogModel dialog(actions);
        dialog.setVaultName(name);
        EXPECT_EQ(dialog.vaultPath(), folder) << name.toStdString();
    }
}

// Clearing the name keeps the last derived folder instead of producing a bare
// "/home/owner/.quillvex_vault_".
TEST_F(LocalVaultDialogsTest, AnEmptyNameLeavesThePathAsItWas) {
    CreateVaultDialogModel dialog(actions);
    dialog.setVaultName("Work");
    dialog.setVaultName("");
    EXPECT_EQ(dialog.vaultPath(), "/home/owner/.quillvex_vault_Work");
    // A typed or browsed path stays until the name changes again.
    dialog.setVaultPath("/media/usb/vault");
    EXPECT_EQ(dialog.vaultPath(), "/media/usb/vault");
}

TEST_F(LocalVaultDialogsTest, CreateWithAnEmptyPathDoesNothingAndStaysOpen) {
    CreateVaultDialogModel dialog(actions);
    int closes = 0;
    QObject::connect(&dialog, &CreateVaultDialogModel::closeRequested, [&] { ++closes; });
    dialog.setVaultPath("");
    dialog.createAndSetup();
    // Gives queued work a chance to run, so that a switch started by mistake would have an
    // opportunity to show up in the fakes before they are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(fakes.switches.empty());
    EXPECT_EQ(dialog.message(), "");
}

TEST_F(LocalVaultDialogsTest, CreateRefusesAFolderThatAlreadyHoldsAVault) {
    // With the defaults the path is the current vault's own folder: the reset would wipe it.
    fakes.foldersHoldingVaults = {"/home/owner/Data"};
    CreateVaultDialogModel dialog(actions);
    int closes = 0;
    QObject::connect(&dialog, &CreateVaultDialogModel::closeRequested, [&] { ++closes; });
    // The path is left at its default, /home/owner/Data, which the fake reports as holding a
    // vault. The refusal has to come before both the close and the switch, so the dialog is still
    // there to show its message.
    dialog.createAndSetup();
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(fakes.switches.empty());
    EXPECT_TRUE(fakes.events.empty());
    EXPECT_TRUE(dialog.message().startsWith("This folder already holds a vault."));
}

TEST_F(LocalVaultDialogsTest, CreateClosesSwitchesTheProfileThenResetsForTheSetupScreen) {
    CreateVaultDialogModel dialog(actions);
    int closes = 0;
    QObject::connect(&dialog, &CreateVaultDialogModel::closeRequested, [&] { ++closes; });
    dialog.setVaultName("New One");
    dialog.setDriveLetter("X:");
    dialog.createAndSetup();
    // Checked before any event is processed: closeRequested is emitted within createAndSetup()
    // itself, and the dialog doesn't wait for the switch to finish.
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(settled());

    ASSERT_EQ(fakes.switches.size(), 1u);
    EXPECT_EQ(fakes.switches[0].folder, "/home/owner/.quillvex_vault_New_One");
    EXPECT_EQ(fakes.switches[0].driveLetter, "X:");
    // The reset belongs after the switch, since it acts on the current vault; sent earlier it
    // would hit the folder the user is leaving.
    EXPECT_TRUE(fakes.sent<vaultevent::ResetVault>());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Vault profile configured. Setup your security keys.");
    EXPECT_FALSE(fakes.notices[0].isError);
}

TEST_F(LocalVaultDialogsTest, OpenClosesSwitchesTheProfileThenChecksTheStatus) {
    OpenVaultDialogModel dialog(actions);
    EXPECT_EQ(dialog.driveLetter(), "V:");
    int closes = 0;
    QObject::connect(&dialog, &OpenVaultDialogModel::closeRequested, [&] { ++closes; });
    dialog.setFolder("/srv/vaults/other");
    dialog.setDriveLetter("W:");
    dialog.openVault();
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(settled());

    ASSERT_EQ(fakes.switches.size(), 1u);
    EXPECT_EQ(fakes.switches[0].folder, "/srv/vaults/other");
    EXPECT_EQ(fakes.switches[0].driveLetter, "W:");
    // An opened folder may already hold a vault, so its status is checked and no reset is
    // involved.
    EXPECT_TRUE(fakes.sent<vaultevent::CheckVaultStatus>());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Vault profile loaded. Unlock to mount.");
    EXPECT_FALSE(fakes.notices[0].isError);
}

TEST_F(LocalVaultDialogsTest, AFailedSwitchIsReportedAndNothingFollowsIt) {
    // Makes the fake switch fail with this text, which must come back in the notice behind "Failed
    // to switch the vault folder: Exception: ".
    fakes.switchError = "Preferences could not be written";
    {
        // The dialog is gone before the switch ends; the report must not depend on it.
        OpenVaultDialogModel dialog(actions);
        dialog.setFolder("/srv/vaults/other");
        dialog.openVault();
    }
    ASSERT_TRUE(settled());
    // Neither a reset nor a status check may follow a failed switch, as the profile did not move
    // to the chosen folder.
    EXPECT_TRUE(fakes.events.empty());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text,
              "Failed to switch the vault folder: Exception: Preferences could not be written");
    EXPECT_TRUE(fakes.notices[0].isError);
}

}  // namespace
}  // namespace quillvex
