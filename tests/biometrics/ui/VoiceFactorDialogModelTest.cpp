/*
 * Checks what the voice dialog shows as it opens, takes a file and reports a result. Picking a
 * file of an accepted type makes the dialog busy, and the outcome appears only once the test
 * advances the manual scheduler. Verification compares the file with the embedding stored in the
 * preferences, so a test picks the outcome by what it stores there.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <memory>

#include "biometrics/BiometricTestSupport.h"
#include "biometrics/DigestEmbedding.h"
#include "biometrics/EmbeddingJson.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "profile/PreferenceKeys.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;
using testing::LogRecorder;
using testing::ManualScheduler;

class VoiceFactorDialogModelTest : public ::testing::Test {
  protected:
    testing::TestPreferences preferences;
    TempDir files;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    LogRecorder log;

    std::unique_ptr<VoiceFactorDialogModel> makeDialog(DialogMode mode) {
        auto dialog = std::make_unique<VoiceFactorDialogModel>(
            mode, FactorDialogServices{preferences.store, scheduler, log.sink()});
        dialog->start();
        return dialog;
    }

    // Plays the user's part: asks for a file, then answers with one that exists on disk. The
    // content is the same for each name, so only the name can change whether a file is accepted.
    void pick(FactorDialogModel& dialog, const std::string& name) {
        const auto file = files.path() / name;
        testing::writeBytes(file, "RIFF....WAVE");
        dialog.chooseFile();
        dialog.fileChosen(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }
};

TEST_F(VoiceFactorDialogModelTest, OpeningTextsDependOnTheModeAndNothingStarts) {
    struct Case {
        DialogMode mode;
        const char* title;
        const char* button;
        const char* status;
        const char* icon;
    };
    const Case cases[] = {
        {DialogMode::enrollment, "ENROLL VOICE SIGNATURE", "ENROLL AUDIO",
         "No voice enrolled. Please select a WAV/MP3 file to register.", "mic_none"},
        {DialogMode::verification, "VOICE VERIFICATION (OFFLINE)", "SELECT WAV/MP3",
         "Please select your voice WAV/MP3 file to verify.", "mic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto dialog = makeDialog(c.mode);
        EXPECT_EQ(dialog->title(), c.title);
        EXPECT_EQ(dialog->primaryButtonText(), c.button);
        EXPECT_EQ(dialog->statusText(), c.status);
        EXPECT_EQ(dialog->iconName(), c.icon);
        // Neither work nor a timer may be waiting: opening the dialog starts nothing until a file
        // is chosen.
        EXPECT_EQ(scheduler->pendingWork() + scheduler->pendingTimers(), 0u);
    }
}

TEST_F(VoiceFactorDialogModelTest, OnlyRecordingsCanBeChosen) {
    // The last extension decides and its case does not matter: "voice.MP3" passes, "voice.wav.txt"
    // counts as .txt and is refused, and so is a name without any extension.
    const std::pair<const char*, bool> cases[] = {
        {"voice.wav", true},  {"voice.MP3", true}, {"voice.m4a", true},
        {"voice.ogg", false}, {"voice", false},    {"voice.wav.txt", false},
    };
    for (const auto& [name, accepted] : cases) {
        SCOPED_TRACE(name);
        auto dialog = makeDialog(DialogMode::enrollment);
        pick(*dialog, name);
        EXPECT_EQ(dialog->hasSelectedFile(), accepted);
        // The scheduler is not advanced, so an accepted file is seen while still being processed.
        // A refused one leaves the dialog idle, with the request to select a file.
        EXPECT_EQ(dialog->busy(), accepted);
        EXPECT_EQ(dialog->statusText(), accepted
                                            ? "Processing audio & extracting Conformer embedding..."
                                            : "Select voice WAV/MP3 to register.");
    }
}

TEST_F(VoiceFactorDialogModelTest, ChosenRecordingShowsAGreenTrackIconUntilForgotten) {
    // A list with one value can be read but has the wrong length for a comparison, which leads to
    // an error rather than a mismatch.
    preferences.store->setText(prefkeys::kRegisteredVoiceEmbedding, "[1.0]");
    auto dialog = makeDialog(DialogMode::verification);
    pick(*dialog, "voice.wav");
    EXPECT_EQ(dialog->iconName(), "audiotrack");
    scheduler->advance(800ms);
    ASSERT_TRUE(dialog->hasError()) << "a one-value embedding cannot be compared";
    EXPECT_EQ(dialog->iconName(), "audiotrack");
    // The error alone does not redden the icon: while the recording stays chosen, its track icon
    // keeps its own look although hasError() is true.
    EXPECT_FALSE(dialog->iconShowsError());

    // A mismatch forgets the recording, and the microphone turns red.
    preferences.store->setText(prefkeys::kRegisteredVoiceEmbedding,
                               embeddingToJson(unitEmbedding(256)));
    // The bytes equal those of the first file; what changed is the stored embedding, now long
    // enough to compare. The same dialog reaches a different result, so the stored value is read
    // again for each attempt.
    pick(*dialog, "other.wav");
    scheduler->advance(800ms);
    ASSERT_EQ(dialog->statusText(), "Verification failed. Try again.");
    EXPECT_EQ(dialog->iconName(), "mic");
    EXPECT_TRUE(dialog->iconShowsError());
}

}  // namespace
}  // namespace quillvex
