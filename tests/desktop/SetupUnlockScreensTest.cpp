// The vault setup and unlock screens driven as a user would: keys typed into the fields,
// clicks on the buttons, and what the window then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <fstream>
#include <functional>

#include "controller/VaultController.h"
#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"
#include "support/DesktopTestApp.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

/// The real application in a temporary home. The preferences are loaded once per
/// process, as in the application, so each test clears the keys it relies on.
class SetupUnlockScreensTest : public TemporaryHomeTest {
  protected:
    void SetUp() override {
        desktopTestApp();
        auto preferences = PreferencesStore::instance();
        for (auto key : {prefkeys::kAuthLevel, prefkeys::kRegisteredFaceEmbedding,
                         prefkeys::kRegisteredVoiceEmbedding}) {
            preferences->remove(key);
        }
    }

    void start() {
        startup = std::make_unique<DesktopStartup>(desktopTestOptions());
        ASSERT_TRUE(startup->run()) << startup->errorMessage().toStdString();
        window = mainWindowOf(*startup);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override {
        if (startup) startup->root()->vaultController().waitForIdle();
        startup.reset();
    }

    static std::filesystem::path vaultFolder() { return PreferencesStore::defaultVaultPath(); }

    /// Every object of the window: the QObject tree and the item tree, which differ for
    /// delegates and popups.
    static void visit(QObject* object, const std::function<void(QObject*)>& each) {
        each(object);
        for (QObject* child : object->children()) visit(child, each);
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                if (child->parent() != object) visit(child, each);
        }
    }

    template <typename T = QQuickItem>
    T* find(const char* objectName) const {
        T* found = nullptr;
        visit(window, [&](QObject* object) {
            if (!found && object->objectName() == QLatin1String(objectName))
                found = qobject_cast<T*>(object);
        });
        return found;
    }

    QString contentScreen() const {
        QObject* slot = find<QObject>("contentSlot");
        if (!slot || !slot->property("item").value<QObject*>()) return {};
        return slot->property("screenName").toString();
    }

    bool waitForScreen(const char* name, int timeoutMs = 15000) {
        return processEventsUntil([&] { return contentScreen() == name; }, timeoutMs);
    }

    /// A visible item whose text is `text`, anywhere in the window (dialogs included).
    QQuickItem* visibleText(const QString& text) const {
        QQuickItem* found = nullptr;
        visit(window, [&](QObject* object) {
            auto* item = qobject_cast<QQuickItem*>(object);
            if (!found && item && item->isVisible() && item->property("text").toString() == text)
                found = item;
        });
        return found;
    }

    /// A click on a button (its `clicked` signal) or on a level card (`chosen`), once laid out
    /// and visible as a user would see it.
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(processEventsUntil(
            [&] { return item->isVisible() && item->width() > 0 && item->height() > 0; }, 5000));
        const char* signal =
            item->metaObject()->indexOfSignal("clicked()") >= 0 ? "clicked" : "chosen";
        const bool clicked = QMetaObject::invokeMethod(item, signal);
        ASSERT_TRUE(clicked) << item->objectName().toStdString();
        QCoreApplication::processEvents();
    }

    void type(QQuickItem* field, const QString& text) {
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(window, &press);
            QCoreApplication::sendEvent(window, &release);
        }
        QCoreApplication::processEvents();
    }

    QString noticeText() const {
        auto* bar = find("noticeBar");
        if (!bar || !bar->isVisible()) return {};
        return startup->root()->property("notices").value<QObject*>()->property("text").toString();
    }

    /// The object name of the face or voice dialog the unlock screen shows, if any.
    QString openDialog() const {
        auto* loader = find<QObject>("factorDialogLoader");
        auto* dialog = loader ? loader->property("item").value<QObject*>() : nullptr;
        return dialog ? dialog->objectName() : QString();
    }

    VaultState::Kind vaultKind() { return startup->root()->vaultController().state().kind; }

    std::unique_ptr<DesktopStartup> startup;
    QQuickWindow* window = nullptr;
};


TEST_F(SetupUnlockScreensTest, CreatesALevelOneVaultThenUnlocksItWithThePasswordAfterLocking) {
    std::filesystem::remove(vaultFolder() / "vault.json");
    start();
    ASSERT_TRUE(waitForScreen("SetupScreen"));

    // Nothing typed: both messages under their fields, nothing sent.
    click(find("createVaultButton"));
    EXPECT_NE(visibleText("Password is required"), nullptr);
    EXPECT_NE(visibleText("Please confirm your password"), nullptr);
    EXPECT_EQ(contentScreen(), "SetupScreen");

    click(find("levelCard1"));
    type(find("setupPasswordField"), "Correct7horse");
    EXPECT_EQ(find("strengthLabel")->property("text").toString(), "Strong (Argon2id Optimized)");
    type(find("setupConfirmField"), "Correct7horse");
    click(find("createVaultButton"));

    ASSERT_TRUE(processEventsUntil(
        [&] {
            return vaultKind() == VaultState::Kind::Unlocked ||
                   vaultKind() == VaultState::Kind::VaultError;
        },
        15000));
    const VaultState created = startup->root()->vaultController().state();
    if (created.kind == VaultState::Kind::VaultError &&
        created.message.find(VaultController::kWinFspMissing) != std::string::npos) {
        GTEST_SKIP() << "FUSE mounting is not usable here: " << created.message;
    }
    ASSERT_EQ(created.kind, VaultState::Kind::Unlocked) << created.message;
    EXPECT_EQ(created.authLevel, 1);
    EXPECT_EQ(created.backupMnemonics.size(), 3u);
    EXPECT_EQ(PreferencesStore::instance()->getInt(prefkeys::kAuthLevel), 1);

    startup->root()->vaultController().add(vaultevent::LockVault{});
    ASSERT_TRUE(waitForScreen("UnlockScreen"));
    // A level-1 vault asks for the password alone.
    ASSERT_TRUE(processEventsUntil(
        [&] { return find("factorHeading")->property("text").toString() == "SECURITY PROFILE"; },
        5000));
    EXPECT_EQ(find("factorTile_fingerprint"), nullptr);

    type(find("unlockPasswordField"), "Correct7horse");
    click(find("unlockVaultButton"));
    ASSERT_TRUE(
        processEventsUntil([&] { return vaultKind() == VaultState::Kind::Unlocked; }, 15000))
        << startup->root()->vaultController().state().message;
    EXPECT_TRUE(startup->root()->vaultController().state().backupMnemonics.empty());
    startup->root()->vaultController().add(vaultevent::LockVault{});
    ASSERT_TRUE(waitForScreen("UnlockScreen"));
}

TEST_F(SetupUnlockScreensTest, FourFactorUnlockRefusesUntilEachFactorPassesAndOpensTheFaceDialog) {
    std::filesystem::create_directories(vaultFolder());
    std::ofstream(vaultFolder() / "vault.json") << R"({"vault_created":true,"auth_level":4})";
    start();
    ASSERT_TRUE(waitForScreen("UnlockScreen"));
    ASSERT_TRUE(processEventsUntil([&] { return find("factorTile_voice") != nullptr; }, 5000));
    EXPECT_EQ(find("factorHeading")->property("text").toString(), "4-FACTOR AUTHENTICATION (4FA)");

    click(find("unlockVaultButton"));
    EXPECT_EQ(noticeText(), "Please enter your vault password");

    type(find("unlockPasswordField"), "anything");
    click(find("unlockVaultButton"));
    EXPECT_EQ(noticeText(),
              "Missing factors: Fingerprint, Face, Voice. All 4 configured factors required.");

    // No verification hardware on this machine: the fingerprint passes with its notice.
    // The tiles are drawn anew on every change of a flag: look them up each time.
    click(find("factorCheck_fingerprint"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return find("factorCheck_fingerprint")->property("checked").toBool(); }, 5000));
    EXPECT_EQ(noticeText(), "Biometric hardware unavailable. Simulating share verification...");

    // The face dialog enrolls by a photo at once: there is no Windows Hello here, and nothing
    // speaks of it.
    click(find("factorCheck_face"));
    ASSERT_TRUE(processEventsUntil([&] { return openDialog() == "faceFactorDialog"; }, 5000));
    EXPECT_EQ(find("factorDialogTitle")->property("text").toString(), "ENROLL FACE BIOMETRIC");
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return visibleText("No face enrolled. Please select a face image to register.") !=
                   nullptr;
        },
        5000));
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(visibleText("Windows Hello verification failed or was cancelled."), nullptr);
    EXPECT_EQ(visibleText("Requesting Windows Hello authentication..."), nullptr);
    EXPECT_TRUE(find("factorDialogPrimary")->isVisible());
    EXPECT_EQ(find("factorDialogPrimary")->property("text").toString(), "ENROLL PHOTO");
    click(find("factorDialogCancel"));
    ASSERT_TRUE(processEventsUntil([&] { return openDialog().isEmpty(); }, 5000));
    EXPECT_FALSE(find("factorCheck_face")->property("checked").toBool());

    click(find("unlockVaultButton"));
    EXPECT_EQ(noticeText(), "Missing factors: Face, Voice. All 4 configured factors required.");
    EXPECT_EQ(vaultKind(), VaultState::Kind::Locked);

    // Reset asks first; the word "wipe" (the password being forgotten) confirms it, and the
    // setup screen follows.
    click(find("resetVaultButton"));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return find("resetConfirmField") != nullptr && find("resetConfirmField")->isVisible();
        },
        5000));
    EXPECT_TRUE(std::filesystem::exists(vaultFolder() / "vault.json")) << "not on one click";
    find("resetConfirmField")->setProperty("text", "wipe");
    click(find("resetConfirmButton"));
    ASSERT_TRUE(waitForScreen("SetupScreen"));
    EXPECT_FALSE(std::filesystem::exists(vaultFolder() / "vault.json"));
}

}  // namespace
}  // namespace quillvex
