/*
 * Checks the about section's texts, its timed update check, its page link and its quit signal
 * without a real browser or a real wait. make() builds a model around two fakes: a callback that
 * records the address it is handed, and a scheduler whose clock the tests move with elapse(). The
 * tests then act on the model and read the outcome from its properties, from opened or from a
 * signal.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "settings/ui/AboutSectionModel.h"
#include "shell/ui/ShellFakes.h"
#include "support/QtTestApp.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;

class AboutSectionModelTest : public ::testing::Test {
  protected:
    AboutSectionModelTest() { qtTestApp(); }

    std::unique_ptr<AboutSectionModel> make(QUrl address) {
        return std::make_unique<AboutSectionModel>(
            std::move(address),
            [this](const QUrl& url) {
                // Recorded before the throw, so an attempt that fails still counts in opened. The
                // callback reads browserFails through the fixture, so a test can change the
                // outcome for a model it has already built.
                opened.push_back(url);
                if (browserFails) throw std::runtime_error("no browser");
                return true;
            },
            scheduler);
    }

    std::shared_ptr<shelltest::ManualScheduler> scheduler =
        std::make_shared<shelltest::ManualScheduler>();
    std::vector<QUrl> opened;
    bool browserFails = false;
};

TEST_F(AboutSectionModelTest, ShowsWhatTheApplicationIsAndItsVersion) {
    const auto about = make(QUrl("https://quillvex.example/"));
    EXPECT_EQ(about->title(), "Quillvex Security Suite");
    EXPECT_EQ(about->badge(), "OPEN SOURCE");
    EXPECT_EQ(about->versionText(), "Version V0.65");
    EXPECT_TRUE(about->description().startsWith("An enterprise-grade, zero-trust offline"));
    EXPECT_TRUE(about->description().endsWith("Unsupervised ML ransomware behavior shielding."));
    EXPECT_EQ(about->pageAddress(), "https://quillvex.example/");
    EXPECT_EQ(about->checkButtonText(), "CHECK FOR UPDATES");
    EXPECT_EQ(about->quitText(), "QUIT APP");
    EXPECT_EQ(about->updateDialogTitle(), "Software Update");
    EXPECT_EQ(about->updateDialogText(), "You are running the latest version of Quillvex (V0.65).");
    EXPECT_EQ(about->okText(), "OK");
}

TEST_F(AboutSectionModelTest, TheUpdateCheckReportsTheLatestVersionAfterOnePointTwoSeconds) {
    const auto about = make(QUrl("https://quillvex.example/"));
    about->checkForUpdates();
    EXPECT_TRUE(about->checking());
    EXPECT_EQ(about->checkButtonText(), "CHECKING...");

    // A second press while checking starts no second check.
    about->checkForUpdates();
    // Together with the 1 ms below this makes 1200 ms: the check must still run at 1199 and be
    // over at 1200.
    scheduler->elapse(1199ms);
    EXPECT_TRUE(about->checking());
    EXPECT_FALSE(about->updateDialogOpen());

    scheduler->elapse(1ms);
    EXPECT_FALSE(about->checking());
    EXPECT_TRUE(about->updateDialogOpen());
    EXPECT_EQ(about->checkButtonText(), "CHECK FOR UPDATES");
    about->closeUpdateDialog();
    EXPECT_FALSE(about->updateDialogOpen());

    // Nothing may reopen the dialog once it is closed, and no job may be left in the queue.
    scheduler->elapse(5000ms);
    EXPECT_FALSE(about->updateDialogOpen());
    EXPECT_EQ(scheduler->pendingWork(), 0u);
}

TEST_F(AboutSectionModelTest, TheLinkOpensThePageAndIgnoresEveryFailure) {
    auto about = make(QUrl("https://quillvex.example/"));
    about->openPage();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://quillvex.example/"));

    browserFails = true;
    EXPECT_NO_THROW(about->openPage());
    // Two recorded addresses show that the failing browser was really called and that the model
    // swallowed the exception.
    EXPECT_EQ(opened.size(), 2u);

    // An address that does not parse is not handed to the browser.
    about = make(QUrl("http://exa mple.org:port"));
    about->openPage();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(AboutSectionModelTest, QuitAsksForTheQuitAction) {
    const auto about = make(QUrl("https://quillvex.example/"));
    int quit = 0;
    QObject::connect(about.get(), &AboutSectionModel::quitRequested, [&quit] { ++quit; });
    about->quit();
    EXPECT_EQ(quit, 1);
}

}  // namespace
}  // namespace quillvex
