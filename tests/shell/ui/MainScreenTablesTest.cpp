/*
 * Checks the functions that turn a view, a vault state or a stored profile into what the main
 * screen shows: content route, header, vault card and error announcement. They are called
 * directly, with no model, scheduler or event loop, mostly against tables of expected values. The
 * route and the announcement take the whole state, because they need its message or the state
 * beneath an error. The header and card get only the kind, so they cannot tell one error from
 * another.
 */
#include <gtest/gtest.h>

#include "controller/VaultController.h"
#include "profile/PreferencesStore.h"
#include "shell/ui/ContentHeader.h"
#include "shell/ui/ContentRoute.h"
#include "shell/ui/ErrorAnnouncement.h"
#include "shell/ui/VaultCard.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

// The view is decisive first: recovery and settings show their own screen even while the vault is
// initializing or working. On the dashboard the state decides. An error is routed by the state
// beneath it, so error("boom", Locked) gives Unlock with an empty text; the message is left to the
// announcement. Progress is the one route here that carries text.
TEST(ContentRouteTest, ContentFollowsTheViewAndTheVaultState) {
    struct Case {
        ActiveView view;
        VaultState state;
        ContentRoute expected;
    };
    const VaultState unlocked = VaultState::unlocked({}, {}, 4, 8080);
    const std::vector<Case> cases = {
        {ActiveView::dashboard,
         VaultState::of(Kind::Initializing),
         {ContentKind::Progress, "Initializing Secure Environment..."}},
        {ActiveView::dashboard, VaultState::of(Kind::NoVault), {ContentKind::Setup, ""}},
        {ActiveView::dashboard, VaultState::of(Kind::Locked), {ContentKind::Unlock, ""}},
        {ActiveView::dashboard,
         VaultState::working("Decrypting..."),
         {ContentKind::Progress, "Decrypting..."}},
        {ActiveView::dashboard, unlocked, {ContentKind::Unlocked, ""}},
        {ActiveView::dashboard, VaultState::error("boom", Kind::NoVault), {ContentKind::Setup, ""}},
        {ActiveView::dashboard, VaultState::error("boom", Kind::Locked), {ContentKind::Unlock, ""}},
        // Under an error that left the vault open (a lock that could not save every file, a
        // recovery refused while unlocked) the open vault's screen stays.
        {ActiveView::dashboard,
         VaultState::error("boom", Kind::Unlocked),
         {ContentKind::Unlocked, ""}},
        {ActiveView::recovery, unlocked, {ContentKind::Recovery, ""}},
        {ActiveView::recovery, VaultState::of(Kind::Initializing), {ContentKind::Recovery, ""}},
        {ActiveView::settings, VaultState::working("x"), {ContentKind::Settings, ""}},
    };
    // The view and kind are added to the failure output, since the line number is the same for
    // every row.
    for (const auto& c : cases) {
        EXPECT_EQ(contentRouteFor(c.view, c.state), c.expected)
            << navigation::textForm(c.view).toStdString() << " / "
            << VaultState::kindName(c.state.kind);
    }
}

TEST(ContentRouteTest, ScreensHaveTheirQmlTypeNames) {
    // The function returns C strings, so the characters have to be compared; EXPECT_EQ would
    // compare pointers.
    EXPECT_STREQ(contentScreenName(ContentKind::Setup), "SetupScreen");
    EXPECT_STREQ(contentScreenName(ContentKind::Unlock), "UnlockScreen");
    EXPECT_STREQ(contentScreenName(ContentKind::Unlocked), "UnlockedVaultView");
    EXPECT_STREQ(contentScreenName(ContentKind::Recovery), "RecoveryView");
    EXPECT_STREQ(contentScreenName(ContentKind::Settings), "SettingsScreen");
    // Progress has no screen type of its own, so its name is empty.
    EXPECT_STREQ(contentScreenName(ContentKind::Progress), "");
}

// Outside the dashboard the vault kind does not show: settings and recovery have fixed, neutral
// headers. On the dashboard Working and VaultError read as "Locked" in the danger tone, and only
// Unlocked gets the success tone. Before a vault is known, the welcome text stands in for the
// vault's name.
TEST(ContentHeaderTest, HeaderFollowsTheViewAndTheVaultState) {
    struct Case {
        ActiveView view;
        Kind kind;
        std::string title;
        std::string subtitle;
        std::string subtitleIcon;
        HeaderTone tone;
    };
    const std::vector<Case> cases = {
        {ActiveView::settings, Kind::Unlocked, "App Settings",
         "App Configuration & Hardware Diagnostics", "", HeaderTone::Neutral},
        {ActiveView::recovery, Kind::Locked, "Master Key Recovery",
         "Reconstruct Master Key from SLIP-39 Mnemonic Shares", "", HeaderTone::Neutral},
        {ActiveView::dashboard, Kind::Unlocked, "Primary Vault", "Unlocked & Mounted", "lock_open",
         HeaderTone::Success},
        {ActiveView::dashboard, Kind::Locked, "Primary Vault", "Locked", "lock",
         HeaderTone::Danger},
        {ActiveView::dashboard, Kind::Working, "Primary Vault", "Locked", "lock",
         HeaderTone::Danger},
        {ActiveView::dashboard, Kind::VaultError, "Primary Vault", "Locked", "lock",
         HeaderTone::Danger},
        {ActiveView::dashboard, Kind::NoVault, "Welcome to Quillvex", "Secure Zero-Trust System",
         "", HeaderTone::Neutral},
        {ActiveView::dashboard, Kind::Initializing, "Welcome to Quillvex",
         "Secure Zero-Trust System", "", HeaderTone::Neutral},
    };
    for (const auto& c : cases) {
        const ContentHeader header = contentHeaderFor(c.view, c.kind);
        SCOPED_TRACE(navigation::textForm(c.view).toStdString() + " / " +
                     VaultState::kindName(c.kind));
        EXPECT_EQ(header.title, c.title);
        EXPECT_EQ(header.subtitle, c.subtitle);
        EXPECT_EQ(header.subtitleIcon, c.subtitleIcon);
        EXPECT_EQ(header.tone, c.tone);
        // Only the presence of an icon is required, so changing which icon a header uses does not
        // break this test.
        EXPECT_FALSE(header.icon.empty());
    }
}

TEST(VaultCardTest, CardShowsTheVaultOnceOneIsKnown) {
    // Both profiles carry a folder and an FTP host, so the expected location can only come from
    // the storage type: "local" picks the path, "ftp" the host.
    const VaultProfileView local{"local", "/data/vault", "Y:", "ftp.example"};
    const VaultProfileView ftp{"ftp", "/data/vault", "X:", "ftp.example"};
    for (const Kind hidden : {Kind::Initializing, Kind::NoVault}) {
        EXPECT_FALSE(vaultCardFor(hidden, local).visible) << VaultState::kindName(hidden);
    }
    // The two leading flags are visible and unlocked. A locked vault is therefore {true, false,
    // ...} and an open one {true, true, ...}.
    EXPECT_EQ(vaultCardFor(Kind::Locked, local),
              (VaultCard{true, false, "Primary Vault", "Path: /data/vault", "Drive: Y:"}));
    EXPECT_EQ(vaultCardFor(Kind::Unlocked, ftp),
              (VaultCard{true, true, "Primary Vault", "FTP: ftp.example", "Drive: X:"}));
    // A vault is known in both kinds, so the card stays on screen, but it must not claim to be
    // open.
    for (const Kind closed : {Kind::Working, Kind::VaultError}) {
        EXPECT_FALSE(vaultCardFor(closed, local).unlocked);
        EXPECT_TRUE(vaultCardFor(closed, local).visible);
    }
}

TEST(VaultCardTest, ProfileIsReadWithItsDefaults) {
    TempDir dir;
    PreferencesStore preferences(
        dir.path() / "prefs.json",
        testSecretProtector(dir.path()));
    // Nothing has been written to the store yet, so this card holds pure defaults. It is kept as
    // the reference for the empty-folder check below.
    const VaultCard empty = vaultCardFor(Kind::Locked, VaultProfileView::read(preferences));
    EXPECT_EQ(empty.location, "Path: " + PreferencesStore::defaultVaultPath().string());
    EXPECT_EQ(empty.drive, "Drive: Z:");

    // An empty folder reads as the default; an FTP profile shows its host whatever the folder.
    preferences.setText(prefkeys::kVaultPath, "");
    EXPECT_EQ(vaultCardFor(Kind::Locked, VaultProfileView::read(preferences)).location,
              empty.location);
    // A real folder is set before switching to FTP, so the host in the result proves that the
    // storage type wins over the path.
    preferences.setText(prefkeys::kVaultPath, "/srv/vault");
    preferences.setText(prefkeys::kVaultStorageType, "ftp");
    preferences.setText(prefkeys::kFtpHost, "192.0.2.7");
    EXPECT_EQ(vaultCardFor(Kind::Locked, VaultProfileView::read(preferences)).location,
              "FTP: 192.0.2.7");
}

// The kind is examined before the text. An error always gives an announcement here: the dialog,
// with no text, for the exact driver marker, and otherwise a notice that repeats the message
// unchanged.
TEST(ErrorAnnouncementTest, OnlyErrorsAreAnnouncedAndTheDriverErrorByItsDialog) {
    using A = ErrorAnnouncement::Kind;
    EXPECT_EQ(announcementFor(VaultState::error("WINFSP_MISSING", Kind::Locked)),
              (ErrorAnnouncement{A::DriverDialog, ""}));
    EXPECT_EQ(announcementFor(
                  VaultState::error("Incorrect password or decryption failure.", Kind::Locked)),
              (ErrorAnnouncement{A::Notice, "Incorrect password or decryption failure."}));
    // Only the exact text means the driver; a longer message is an ordinary error.
    EXPECT_EQ(announcementFor(VaultState::error("Exception: WINFSP_MISSING", Kind::Locked)).kind,
              A::Notice);
    for (const Kind quiet : {Kind::Initializing, Kind::NoVault, Kind::Locked, Kind::Working}) {
        VaultState state = VaultState::of(quiet);
        // Gives each quiet state the very text that opens the driver dialog under an error. The
        // result must still be None, so matching on the message without checking the kind would
        // fail here.
        state.message = "WINFSP_MISSING";
        EXPECT_EQ(announcementFor(state).kind, A::None) << VaultState::kindName(quiet);
    }
    // An unlock that has something to say (files moved out of the drive's way) says it.
    VaultState unlocked = VaultState::of(Kind::Unlocked);
    // Being unlocked is not news in itself: an empty message gives None, and the same state with
    // text gives a notice.
    EXPECT_EQ(announcementFor(unlocked).kind, A::None);
    unlocked.message = "The mount point \"/m/Z\" held files ...";
    EXPECT_EQ(announcementFor(unlocked), (ErrorAnnouncement{A::Notice, unlocked.message}));
}

// The form is the enum's type name, a dot and the value's name, so equal value names in different
// enums would stay distinct.
TEST(NavigationTypesTest, TextFormsNameTheEnumAndTheValue) {
    EXPECT_EQ(navigation::textForm(ActiveView::dashboard), "ActiveView.dashboard");
    EXPECT_EQ(navigation::textForm(ActiveView::settings), "ActiveView.settings");
    EXPECT_EQ(navigation::textForm(SettingsSection::general), "SettingsSection.general");
    EXPECT_EQ(navigation::textForm(SettingsSection::about), "SettingsSection.about");
}

}  // namespace
}  // namespace quillvex
