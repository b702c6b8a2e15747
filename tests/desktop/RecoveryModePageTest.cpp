/*
 * Recovers a vault through the recovery page of the real application. SetUp creates and locks a
 * vault and keeps its phrases; the test then starts the application, waits for the locked state,
 * puts the page over the window and types two phrases into it. The page's model and the vault
 * controller work through the event loop, so results are awaited, not read at once. At the end the
 * page is deleted and the vault locked again while the application still lives.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include "desktop/AppRoot.h"
#include "desktop/DesktopStartup.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"
#include "recovery/RecordingMount.h"
#include "recovery/ui/RecoveryScreenModel.h"
#include "support/DesktopTestApp.h"
#include "support/TempDir.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

/// The real application under the offscreen platform, with a vault created beforehand in a
/// temporary home; two of its three backup phrases are kept for the recovery.
class RecoveryModePageTest : public TemporaryHomeTest {
  protected:
    void SetUp() override {
        desktopTestApp();
        // The preferences are loaded once per process; this test's vault gets its own folder.
        preferences = PreferencesStore::instance();
        ASSERT_NE(preferences, nullptr);
        // Set before the service is built and before the application starts, so both work on the
        // same vault folder.
        preferences->setText(prefkeys::kVaultPath, (vaultFolder.path() / "vault").string());
        preferences->setText(prefkeys::kVaultStorageType, "local");

        CryptoEngine crypto;
        RecordingMount mount;
        // Declared after the engine and the mount it is given, so it is destroyed before them.
        VaultService creator(*preferences, crypto, mount, {});
        // Copies each phrase into a plain string, because the returned list lives only as long as
        // this loop.
        for (const auto& phrase : creator.createVault("correct horse battery", 1))
            phrases.emplace_back(phrase.begin(), phrase.end());
        // The application must later find a locked vault, as after a normal restart.
        creator.lockVault();
        // The test takes phrases 0 and 2, so fewer than three would make it read past the end.
        ASSERT_EQ(phrases.size(), 3u);
    }

    /// The recovery page as the unlock screen pushes it: over the whole window.
    QQuickItem* pushPage(DesktopStartup& startup) {
        QQmlComponent component(&startup.engine(),
                                QUrl(QStringLiteral("qrc:/qt/qml/Quillvex/RecoveryModePage.qml")));
        QObject* created = component.create();
        // GoogleTest's fatal assertions need a function returning void, so failures are recorded
        // here and null is returned by hand; the caller must check for it.
        EXPECT_NE(created, nullptr) << component.errorString().toStdString();
        auto* page = qobject_cast<QQuickItem*>(created);
        if (page == nullptr) return nullptr;
        // Sets only the visual parent. The page has no owning QObject parent from this, so the
        // caller has to delete it.
        page->setParentItem(mainWindowOf(startup)->contentItem());
        // A one-time copy of the size; the page does not follow later changes of the window.
        page->setSize(mainWindowOf(startup)->contentItem()->size());
        auto* model = qobject_cast<RecoveryScreenModel*>(page->property("model").value<QObject*>());
        EXPECT_NE(model, nullptr);
        if (model) {
            // Counts the requests so that a test can tell one from none or several. The lambda
            // uses the fixture, which outlives the page.
            QObject::connect(model, &RecoveryScreenModel::closeRequested, [this] { ++closes; });
        }
        return page;
    }

    static QObject* child(QObject* root, const char* objectName) {
        return root->findChild<QObject*>(QString::fromLatin1(objectName));
    }

    // Emits the button's signal directly instead of sending a mouse event. A disabled button would
    // not stop that, so the enabled state is checked first. A failed assertion leaves only this
    // helper, not the calling test.
    static void click(QObject* button) {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->property("enabled").toBool());
        QMetaObject::invokeMethod(button, "clicked");
    }

    TempDir vaultFolder;
    std::shared_ptr<PreferencesStore> preferences;
    std::vector<std::string> phrases;
    int closes = 0;
};


TEST_F(RecoveryModePageTest, TwoBackupPhrasesTypedOnThePageUnlockTheVaultAndCloseThePage) {
    DesktopStartup startup({QStringLiteral(QUILLVEX_BINARY_DIR "/src/desktop/assets"),
                            QUrl("https://example.org")});
    ASSERT_TRUE(startup.run()) << startup.errorMessage().toStdString();
    VaultController& controller = startup.root()->vaultController();
    // The page must not be used before the first status check has found the vault, since recovery
    // starts from the locked state.
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller.state().kind == VaultState::Kind::Locked; }, 10000));

    QQuickItem* page = pushPage(startup);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(child(page, "recoveryTitle")->property("text").toString(), "Reconstruct Master Key");

    // An empty second field is refused on the page itself.
    QObject* first = child(page, "mnemonicField1");
    QObject* second = child(page, "mnemonicField2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The number in front is what users copy along with a phrase; it must not count as a word.
    first->setProperty("text", QString::fromStdString("1. " + phrases[0]));
    click(child(page, "recoverMnemonicsButton"));
    EXPECT_EQ(child(page, "recoveryErrorBannerText")->property("text").toString(),
              "Please enter at least 2 recovery mnemonics.");

    // The first and the third phrase, pasted with numbering and a line break.
    const std::string third = phrases[2];
    // Looks for the first space from the middle on, so the cut falls between two words. With 200
    // characters the search starts at index 100.
    const auto middle = third.find(' ', third.size() / 2);
    // The line break takes the place of that space, so no word is lost or joined.
    second->setProperty("text", QString::fromStdString("3) " + third.substr(0, middle) + "\n" +
                                                       third.substr(middle + 1)));
    click(child(page, "recoverMnemonicsButton"));

    // Also stops on an error state: a failed recovery then ends the wait early, and the next
    // assertion prints its message.
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const auto kind = controller.state().kind;
            return kind == VaultState::Kind::Unlocked || kind == VaultState::Kind::VaultError;
        },
        15000));
    ASSERT_EQ(controller.state().kind, VaultState::Kind::Unlocked) << controller.state().message;
    EXPECT_EQ(controller.state().authLevel, 4);
    // Exactly one request: a page that asks to close twice fails as well.
    EXPECT_EQ(closes, 1) << "the page did not close itself once the vault was unlocked";

    // Deleted while the engine that created it still exists; startup is destroyed only at the end
    // of the test.
    delete page;
    // Locks the vault and waits for it, so the application is not torn down with an open vault.
    controller.add(vaultevent::LockVault{});
    ASSERT_TRUE(processEventsUntil(
        [&] { return controller.state().kind == VaultState::Kind::Locked; }, 15000));
}

}  // namespace
}  // namespace quillvex
