/*
 * Tests the dialogs that create and open a vault in a local folder, with the profile switch, the
 * vault events and the notices recorded by fakes. A dialog first checks its folder and, if it
 * refuses, stays open and changes nothing. Otherwise it asks to close at once, and the switch of
 * the profile follows after the call returns. A successful switch leads to a vault event, reset
 * for a new vault or a status check for an existing one, and a notice ends the sequence either
 * way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DialogFakes.h"
#include "support/TempDir.h"
#include "vault/ui/CreateVaultDialogModel.h"
#include "vault/ui/OpenVaultDialogModel.h"

namespace quillvex {
namespace {

class LocalVaultDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureQtApplication(); }

    /// Waits until the switch has run and its follow-up reached the window.
    bool settled() {
        // A notice ends both a successful and a failed switch, so it marks the end in either case.
        // A refused dialog sends none, which is why the refusal tests turn the event loop once
        // instead of calling this.
        return processEventsUntil([this] { return !fakes.notices.empty(); });
    }

    // The fakes come before actions, whose services are built from them, and are destroyed after
    // it.
    DialogFakes fakes;
    VaultDialogActions actions{fakes.services()};
};

TEST_F(LocalVaultDialogsTest, CreateDialogOpensWithTheProfilesFolderAndLetter) {
    CreateVaultDialogModel dialog(actions);
    EXPECT_EQ(dialog.vaultName(), "Primary");
    EXPECT_EQ(dialog.vaultPath(), "/home/owner/Data");
    EXPECT_EQ(dialog.driveLetter(), "V:");
    EXPECT_EQ(dialog.driveLetters(),
              (QStringList{"D:", "E:", "F:", "G:", "H:", "V:", "W:", "X:", "Y:", "Z:"}));
}

/// A folder beside the fakes' vault (/home/owner/Data), joined with the platform's separator
/// (a backslash on Windows).
QString besideCurrentVault(const char* folder) {
    return QString("/home/owner") + QChar(std::filesystem::path::preferred_separator) + folder;
}

TEST_F(LocalVaultDialogsTest, TypedNamesBecomeASanitisedFolderBesideTheCurrentVault) {
    // ASCII letters, digits and the underscore stay, and each other character becomes one
    // underscore. In "x/../../etc" the seven characters "/../../" turn into seven underscores, so
    // a name can't lead out of the parent folder. In "Café-2" the é counts as one character
    // although it takes two bytes in UTF-8, so é and the hyphen give two underscores.
    const std::pair<QString, const char*> cases[] = {
        {"My Vault", ".quillvex_vault_My_Vault"},
        {"a b!", ".quillvex_vault_a_b_"},
        {"x/../../etc", ".quillvex_vault_x_______etc"},
        {QString::fromUtf8("Café-2"), ".quillvex_vault_Caf__2"},
        {"under_score9", ".quillvex_vault_under_score9"},
    };
    for (const auto& [name, folder] : cases) {
        // A new dialog for each name, so each path is worked out from the profile's folder and not
        // from the result of the row before.
        CreateVaultDialogModel dialog(actions);
        dialog.setVaultName(name);
        EXPECT_EQ(dialog.vaultPath(), besideCurrentVault(folder)) << name.toStdString();
    }
}

TEST_F(LocalVaultDialogsTest, AnEmptyNameLeavesThePathAsItWas) {
    CreateVaultDialogModel dialog(actions);
    dialog.setVaultName("Work");
    // Clearing the name keeps the folder of the last name that was not empty. It neither goes back
    // to the profile's folder nor leaves a bare ".quillvex_vault_" behind.
    dialog.setVaultName("");
    EXPECT_EQ(dialog.vaultPath(), besideCurrentVault(".quillvex_vault_Work"));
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
    // One turn of the event loop gives a wrongly queued switch the chance to run before the checks
    // that nothing happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(fakes.switches.empty());
    // An empty path is ignored silently, unlike a folder that already holds a vault, which is
    // answered with a message.
    EXPECT_EQ(dialog.message(), "");
}

TEST_F(LocalVaultDialogsTest, CreateRefusesAFolderThatAlreadyHoldsAVault) {
    // With the defaults the path is the current vault's own folder: the reset would wipe it.
    fakes.foldersHoldingVaults = {"/home/owner/Data"};
    // The dialog is left as it opens, so its path is /home/owner/Data, the very folder the fake
    // reports as holding a vault.
    CreateVaultDialogModel dialog(actions);
    int closes = 0;
    QObject::connect(&dialog, &CreateVaultDialogModel::closeRequested, [&] { ++closes; });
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
    // Checked before the event loop turns again: closeRequested is emitted inside
    // createAndSetup(), and the dialog doesn't wait for the switch to end.
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(settled());

    ASSERT_EQ(fakes.switches.size(), 1u);
    EXPECT_EQ(fakes.switches[0].folder, "/home/owner/.quillvex_vault_New_One");
    EXPECT_EQ(fakes.switches[0].driveLetter, "X:");
    // A new vault is followed by a reset, where opening an existing one is followed by a status
    // check. This event is what makes the folder check before it so important.
    EXPECT_TRUE(fakes.sent<vaultevent::ResetVault>());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Vault profile configured. Setup your security keys.");
    EXPECT_FALSE(fakes.notices[0].isError);
}

TEST_F(LocalVaultDialogsTest, OpenClosesSwitchesTheProfileThenChecksTheStatus) {
    TempDir other;
    // The open dialog reads this file from disk, so the test needs a real folder. The entry
    // vault_created is required, as the refusal test below shows with a file that lacks it.
    std::ofstream(other.path() / "vault.json") << R"({"vault_created":true,"auth_level":1})";
    OpenVaultDialogModel dialog(actions);
    EXPECT_EQ(dialog.driveLetter(), "V:");
    int closes = 0;
    QObject::connect(&dialog, &OpenVaultDialogModel::closeRequested, [&] { ++closes; });
    dialog.setFolder(QString::fromStdString(other.path().string()));
    dialog.setDriveLetter("W:");
    dialog.openVault();
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(settled());

    EXPECT_EQ(dialog.message(), "");
    ASSERT_EQ(fakes.switches.size(), 1u);
    // Both the folder and the letter differ from the profile's defaults, so the recorded switch
    // must have taken them from the dialog.
    EXPECT_EQ(fakes.switches[0].folder, other.path());
    EXPECT_EQ(fakes.switches[0].driveLetter, "W:");
    EXPECT_TRUE(fakes.sent<vaultevent::CheckVaultStatus>());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text, "Vault profile loaded. Unlock to mount.");
    EXPECT_FALSE(fakes.notices[0].isError);
}

TEST_F(LocalVaultDialogsTest, OpenRefusesAFolderThatHoldsNoVaultAndStaysOpen) {
    // Opening such a folder would let the profile's earlier key write an index and blobs there.
    TempDir folders;
    // Four ways not to be a vault: a folder with other files only, a vault.json that isn't JSON,
    // valid JSON without vault_created, and a path that does not exist. The loop below creates the
    // first three and leaves out the missing one on purpose.
    const auto notes = folders.path() / "notes", broken = folders.path() / "broken",
               unset = folders.path() / "unset", missing = folders.path() / "missing";
    for (const auto& folder : {notes, broken, unset}) std::filesystem::create_directories(folder);
    std::ofstream(notes / "notes.txt") << "shopping list";
    std::ofstream(broken / "vault.json") << "{not json";
    std::ofstream(unset / "vault.json") << R"({"auth_level":1})";
    // There are two reasons for four cases: no vault.json was found, whether or not the folder
    // exists, or one was found but does not describe a vault.
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {notes, "holds no vault.json, so it is not a vault folder"},
        {missing, "holds no vault.json, so it is not a vault folder"},
        {broken, "cannot be read as the description of a vault"},
        {unset, "cannot be read as the description of a vault"},
    };
    for (const auto& [folder, reason] : cases) {
        OpenVaultDialogModel dialog(actions);
        int closes = 0;
        QObject::connect(&dialog, &OpenVaultDialogModel::closeRequested, [&] { ++closes; });
        dialog.setFolder(QString::fromStdString(folder.string()));
        dialog.openVault();
        QCoreApplication::processEvents();
        EXPECT_EQ(closes, 0) << folder;
        // The message has to name the folder as well as the reason, so the user can see which
        // choice was refused.
        EXPECT_TRUE(dialog.message().contains(QString::fromStdString(folder.string())))
            << dialog.message().toStdString();
        EXPECT_TRUE(dialog.message().contains(reason)) << dialog.message().toStdString();
    }
    // The fakes are shared by all four rounds, so one check after the loop covers each of them.
    EXPECT_TRUE(fakes.switches.empty()) << "the profile stays where it was";
    EXPECT_TRUE(fakes.events.empty());
}

TEST_F(LocalVaultDialogsTest, AFailedSwitchIsReportedAndNothingFollowsIt) {
    // The folder below holds a valid vault.json, so the dialog's own check passes and the error
    // can only come from the switch.
    fakes.switchError = "Preferences could not be written";
    TempDir other;
    std::ofstream(other.path() / "vault.json") << R"({"vault_created":true})";
    {
        // The dialog is gone before the switch ends; the report must not depend on it.
        OpenVaultDialogModel dialog(actions);
        dialog.setFolder(QString::fromStdString(other.path().string()));
        dialog.openVault();
    }
    ASSERT_TRUE(settled());
    // No status check may follow a failed switch, because the profile did not move to the chosen
    // folder.
    EXPECT_TRUE(fakes.events.empty());
    ASSERT_EQ(fakes.notices.size(), 1u);
    EXPECT_EQ(fakes.notices[0].text,
              "Failed to switch the vault folder: Exception: Preferences could not be written");
    EXPECT_TRUE(fakes.notices[0].isError);
}

}  // namespace
}  // namespace quillvex
