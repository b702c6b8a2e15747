/*
 * Covers what is particular to the face dialog: its opening texts, the Windows Hello prompt that
 * comes before the photo road, and the loading of the model. A fake host supplies the Windows
 * Hello answer and a manual scheduler moves time, so pauses are checked to the millisecond without
 * waiting. Tests start a dialog, let the scheduler run, then read the dialog's texts, the probe's
 * counts and the stored embedding. Preferences, host and log belong to the fixture, so dialogs
 * made within one test share them.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "biometrics/BiometricTestSupport.h"
#include "biometrics/EmbeddingJson.h"
#include "biometrics/FaceEmbedder.h"
#include "biometrics/ui/FaceFactorDialogModel.h"
#include "profile/PreferenceKeys.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;
using testing::DialogProbe;
using testing::FakeNativeHost;
using testing::LogRecorder;
using testing::ManualScheduler;

class FaceFactorDialogModelTest : public ::testing::Test {
  protected:
    testing::TestPreferences preferences;
    TempDir files;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeNativeHost> host = std::make_shared<FakeNativeHost>();
    LogRecorder log;

    std::unique_ptr<FaceFactorDialogModel> makeDialog(DialogMode mode) {
        return std::make_unique<FaceFactorDialogModel>(
            mode, FactorDialogServices{preferences.store, scheduler, log.sink()}, host,
            std::make_shared<FaceEmbedder>(files.path(), log.sink()));
    }

    // No value means that nothing is enrolled.
    std::optional<std::string> stored() const {
        return preferences.store->getText(prefkeys::kRegisteredFaceEmbedding);
    }
};

TEST_F(FaceFactorDialogModelTest, OpeningTextsDependOnTheMode) {
    struct Case {
        DialogMode mode;
        const char* title;
        const char* button;
        const char* status;
        const char* icon;
    };
    const Case cases[] = {
        {DialogMode::enrollment, "ENROLL FACE BIOMETRIC", "ENROLL PHOTO",
         "No face enrolled. Please select a face image to register.", "add_a_photo"},
        {DialogMode::verification, "FACE VERIFICATION (OFFLINE)", "SELECT PHOTO",
         "Please select your face image to verify.", "face"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto dialog = makeDialog(c.mode);
        EXPECT_EQ(dialog->title(), c.title);
        EXPECT_EQ(dialog->primaryButtonText(), c.button);
        EXPECT_EQ(dialog->cancelButtonText(), "CANCEL");
        EXPECT_EQ(dialog->statusText(), c.status);
        EXPECT_EQ(dialog->iconName(), c.icon);
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(dialog->closeEnabled());
        EXPECT_TRUE(host->requests.empty()) << "nothing is asked before the dialog starts";
    }
}

TEST_F(FaceFactorDialogModelTest, WindowsHelloIsTriedFirstAndItsAnswerDecides) {
    struct Case {
        const char* name;
        DialogMode mode;
        std::function<nlohmann::json()> answer;
        bool passes;
        const char* status;
        const char* error;
        // A successful enrollment through Windows Hello stores the one-element "[1.0]" because
        // there is no photo to embed. Verification and refusals store nothing.
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"enrollment", DialogMode::enrollment, [] { return true; }, true,
         "Windows Hello Enrollment Successful!", "", "[1.0]"},
        {"verification", DialogMode::verification, [] { return true; }, true,
         "Windows Hello Face Verified!", "", std::nullopt},
        {"refused", DialogMode::enrollment, [] { return false; }, false, "Verification failed.",
         "Windows Hello verification failed or was cancelled.", std::nullopt},
        {"no handler", DialogMode::verification,
         []() -> nlohmann::json { throw NativeHostError("no handler"); }, false,
         "Verification failed.", "Windows Hello verification failed or was cancelled.",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, and the enrollment row leaves a value behind that would spoil
        // the later checks for an absent one.
        preferences.store->remove(prefkeys::kRegisteredFaceEmbedding);
        auto dialog = makeDialog(c.mode);
        DialogProbe probe(*dialog);
        bool busyDuringPrompt = false;
        QString statusDuringPrompt;
        // Looks at the dialog from inside the prompt, the one moment when the busy state and the
        // requesting text can be seen. It captures this row's locals by reference, so the next row
        // must replace it before the host is asked again.
        host->answer = [&] {
            busyDuringPrompt = dialog->busy();
            statusDuringPrompt = dialog->statusText();
            return c.answer();
        };

        dialog->start();
        scheduler->runReady();
        EXPECT_TRUE(busyDuringPrompt);
        EXPECT_EQ(statusDuringPrompt, "Requesting Windows Hello authentication...");
        EXPECT_EQ(dialog->statusText(), c.status);
        EXPECT_EQ(dialog->errorText(), c.error);
        EXPECT_FALSE(dialog->busy());
        EXPECT_EQ(stored(), c.stored);

        // Stopping at 799 ms and then adding 1 ms fixes the success pause at 800 ms. For a refusal
        // the same steps show that no late success arrives.
        scheduler->advance(799ms);
        EXPECT_EQ(probe.verified, 0);
        scheduler->advance(1ms);
        EXPECT_EQ(probe.verified, c.passes ? 1 : 0);
        EXPECT_EQ(dialog->isOpen(), !c.passes) << "a refusal leaves the photo road open";
    }
}

TEST_F(FaceFactorDialogModelTest, WindowsHelloEnrollmentThenPhotoVerificationIsALengthError) {
    host->answer = [] { return true; };
    auto enrollment = makeDialog(DialogMode::enrollment);
    enrollment->start();
    // One second is enough to pass the 800 ms success pause, so the enrollment is finished.
    scheduler->advance(1s);
    ASSERT_EQ(stored(), "[1.0]");

    // The refusal moves the second dialog on to its photo road, where the stored single value
    // meets a full-length photo embedding. The two lengths cannot be compared, so an error is
    // shown and not a mismatch score.
    host->answer = [] { return false; };
    auto dialog = makeDialog(DialogMode::verification);
    DialogProbe probe(*dialog);
    dialog->start();
    scheduler->runReady();
    const auto photo = files.path() / "me.jpg";
    // The bytes need not be a real image, since the fallback embedding does not decode them.
    testing::writeBytes(photo, "photo bytes");
    dialog->chooseFile();
    dialog->fileChosen(QUrl::fromLocalFile(QString::fromStdString(photo.string())));
    scheduler->advance(800ms);

    EXPECT_EQ(dialog->errorText(), "Error processing image: Embeddings must have the same length.");
    EXPECT_EQ(dialog->statusText(), "Error occurred.");
    EXPECT_EQ(probe.verified, 0);
}

TEST_F(FaceFactorDialogModelTest, ClosedWhileThePromptIsOpenTheAnswerChangesNothing) {
    auto dialog = makeDialog(DialogMode::enrollment);
    DialogProbe probe(*dialog);
    // Closes the dialog before returning true, so a positive answer reaches a dialog that is
    // already closed. The status must then stay at the requesting text, and nothing may be stored.
    host->answer = [&dialog] {
        dialog->close();
        return true;
    };
    dialog->start();
    // Well past the 800 ms success pause, so a success that was still scheduled would show up.
    scheduler->advance(5s);
    EXPECT_EQ(dialog->statusText(), "Requesting Windows Hello authentication...");
    EXPECT_FALSE(stored()) << "no enrollment from a closed dialog";
    EXPECT_EQ(probe.verified, 0);
    EXPECT_EQ(probe.closeRequests, 1);
}

TEST_F(FaceFactorDialogModelTest, OpeningLoadsTheModelOnceAndFallsBackWithoutIt) {
    auto dialog = makeDialog(DialogMode::enrollment);
    dialog->start();
    // The second start must have no effect. One host request and one fallback line in the log
    // prove that neither the prompt nor the model loading ran twice.
    dialog->start();
    scheduler->runReady();
    EXPECT_EQ(host->requests.size(), 1u);
    EXPECT_EQ(std::count(log.lines->begin(), log.lines->end(),
                         "Using deterministic fallback mode for Face Verification."),
              1);
}

}  // namespace
}  // namespace quillvex
