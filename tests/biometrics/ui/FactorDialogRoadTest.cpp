// The pick, embed, enroll-or-verify road that the face and voice dialogs share, run through
// both dialogs.
#include <gtest/gtest.h>

#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "biometrics/BiometricTestSupport.h"
#include "biometrics/DecimalText.h"
#include "biometrics/DigestEmbedding.h"
#include "biometrics/EmbeddingJson.h"
#include "biometrics/FaceEmbedder.h"
#include "biometrics/FaceMatching.h"
#include "biometrics/VoiceEmbedder.h"
#include "biometrics/VoiceMatching.h"
#include "biometrics/ui/FaceFactorDialogModel.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "profile/PreferenceKeys.h"

namespace quillvex {
namespace {

using namespace std::chrono_literals;
using testing::DialogProbe;
using testing::LogRecorder;
using testing::ManualScheduler;

// One row per dialog: the texts it is expected to show, its preference key, and functions that
// work out the expected embedding and score apart from the dialog. A test reads what differs from
// here, so its steps stay the same for face and voice.
struct Factor {
    const char* name;
    // A view does not own its text, so it must refer to a constant that lives as long as the
    // table.
    std::string_view key;
    std::size_t length;
    const char* extension;
    const char* selecting;
    const char* processing;
    const char* enrolled;
    const char* corrupted;
    const char* errorPrefix;
    const char* pickCancelledEnroll;
    const char* pickCancelledVerify;
    const char* verifiedPrefix;
    const char* mismatchPrefix;
    const char* mismatchSuffix;
    // The two scores run in opposite directions. Identical files give a face distance of 0.0000,
    // which passes below 0.60, and a voice similarity of 1.0000, which passes at 0.80 or more.
    const char* sameFileScore;
    const char* scoreLogPrefix;
    // Gives the embedding the dialog should arrive at for a file. The face row uses the fallback
    // function, which matches only while the dialog runs without a model.
    std::function<Embedding(const std::filesystem::path&)> reference;
    std::function<double(const Embedding&, const Embedding&)> score;
};

// Rows are filled by position, and many neighbouring fields are plain strings, so a swapped pair
// would still compile. Keep the order of the struct when adding a field.
const Factor kFactors[] = {
    {"face", prefkeys::kRegisteredFaceEmbedding, 128, ".jpg", "Selecting image file...",
     "Processing image & extracting face embedding...", "Face Enrollment Successful!",
     "Registered face data corrupted. Please re-enroll.",
     "Error processing image: ", "Select face image to register.", "Select face image to verify.",
     "Face Verified! (Distance: ", "Face verification failed.\nDistance: ",
     " (Threshold is < 0.60).\nEnsure you upload the same image.", "0.0000",
     "Face distance: ", fallbackFaceEmbedding, faceDistance},
    {"voice", prefkeys::kRegisteredVoiceEmbedding, 256, ".wav", "Selecting audio file...",
     "Processing audio & extracting Conformer embedding...", "Voice Enrollment Successful!",
     "Registered voice data corrupted. Please re-enroll.", "Error processing audio: ",
     "Select voice WAV/MP3 to register.", "Select voice WAV/MP3 to verify.",
     "Voice Signature Verified! (Similarity: ", "Voice verification failed.\nSimilarity: ",
     " (Threshold is >= 0.80).\nEnsure you upload the same signature file.", "1.0000",
     "Voice cosine similarity: ", [](const auto& file) { return VoiceEmbedder().embedVoice(file); },
     voiceSimilarity},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Factor.
// Without it a failing test would print the parameter as raw bytes.
void PrintTo(const Factor& factor, std::ostream* out) {
    *out << factor.name;
}

// GoogleTest builds a new fixture for each test and factor, so nothing stored for the face dialog
// reaches the voice dialog. Dialogs opened within one test do share the store, the clock and the
// log, and a test can therefore enroll with one and verify with the next.
class FactorDialogRoadTest : public ::testing::TestWithParam<Factor> {
  protected:
    testing::TestPreferences preferences;
    TempDir files;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    LogRecorder log;

    /// An open dialog, idle on its photo or audio road. The face dialog runs where neither the
    /// face model nor Windows Hello is available, as on Linux.
    std::unique_ptr<FactorDialogModel> openDialog(DialogMode mode) {
        FactorDialogServices services{preferences.store, scheduler, log.sink()};
        std::unique_ptr<FactorDialogModel> dialog;
        // The name is a C string, so it is wrapped in std::string to compare the characters and
        // not the pointers.
        if (std::string(GetParam().name) == "face") {
            dialog = std::make_unique<FaceFactorDialogModel>(
                mode, services, makeNativeHost(),
                std::make_shared<FaceEmbedder>(files.path() / "no-assets", log.sink()));
        } else {
            dialog = std::make_unique<VoiceFactorDialogModel>(mode, services);
        }
        dialog->start();
        // Lets the face dialog finish its Windows Hello attempt, which would otherwise keep it
        // busy when the test begins to pick a file.
        scheduler->runReady();
        EXPECT_FALSE(dialog->busy());
        return dialog;
    }

    std::filesystem::path sample(const std::string& stem, std::string_view content) {
        const auto file = files.path() / (stem + GetParam().extension);
        testing::writeBytes(file, content);
        return file;
    }

    // Writes the embedding straight to the store, so a verification test can begin without running
    // an enrollment dialog and its pauses.
    void enroll(const std::filesystem::path& file) {
        preferences.store->setText(GetParam().key, embeddingToJson(GetParam().reference(file)));
    }

    // Follows the order of a real selection: the dialog first asks for a picker, then receives the
    // file as a local URL. It returns with the processing pause still running, so callers must
    // advance the clock by 800 ms to get a result.
    static void pick(FactorDialogModel& dialog, const std::filesystem::path& file) {
        dialog.chooseFile();
        dialog.fileChosen(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    }

    std::optional<std::string> stored() const { return preferences.store->getText(GetParam().key); }
};

TEST_P(FactorDialogRoadTest, EnrollsAfterThePauseThenTheSameFileVerifies) {
    const auto& f = GetParam();
    const auto file = sample("mine", "the same bytes twice");
    {
        auto dialog = openDialog(DialogMode::enrollment);
        DialogProbe probe(*dialog);
        // Spelled out here and not done through pick, so that the state between opening the picker
        // and receiving the file can be checked.
        dialog->chooseFile();
        EXPECT_TRUE(dialog->busy());
        EXPECT_FALSE(dialog->closeEnabled());
        EXPECT_EQ(dialog->statusText(), f.selecting);
        EXPECT_FALSE(dialog->hasError()) << "choosing clears an earlier error";
        EXPECT_EQ(probe.pickerRequests, 1);

        const auto url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        dialog->fileChosen(url);
        EXPECT_EQ(dialog->statusText(), f.processing);
        EXPECT_EQ(dialog->selectedFile(), url);
        EXPECT_TRUE(dialog->busy());

        scheduler->advance(799ms);
        EXPECT_FALSE(stored()) << "nothing happens before the 800 ms pause ends";
        scheduler->advance(1ms);
        // The stored JSON text is compared, so the number format has to match as well as the
        // values.
        EXPECT_EQ(stored(), embeddingToJson(f.reference(file)));
        EXPECT_EQ(dialog->statusText(), f.enrolled);
        EXPECT_FALSE(dialog->busy());

        // The success pause is counted from the moment of storing: 999 ms must not be enough and
        // one more must be, which puts the signal 1800 ms after the file was chosen.
        scheduler->advance(999ms);
        EXPECT_EQ(probe.verified, 0) << "success waits one second";
        scheduler->advance(1ms);
        EXPECT_EQ(probe.verified, 1);
        EXPECT_EQ(probe.closeRequests, 1);
        EXPECT_FALSE(dialog->isOpen());
    }
    // A second dialog on the same store, so it compares the file with what the first one really
    // saved.
    auto dialog = openDialog(DialogMode::verification);
    DialogProbe probe(*dialog);
    pick(*dialog, file);
    scheduler->advance(800ms);
    EXPECT_EQ(dialog->statusText(), QString(f.verifiedPrefix) + f.sameFileScore + ")");
    EXPECT_FALSE(dialog->hasError());
    // The log writes the threshold with one decimal, 0.6 or 0.8, unlike the 0.60 and 0.80 in the
    // mismatch text.
    EXPECT_TRUE(log.contains(std::string(f.scoreLogPrefix) + f.sameFileScore + " (threshold: " +
                             (f.key == prefkeys::kRegisteredFaceEmbedding ? "0.6)" : "0.8)")));
    scheduler->advance(1000ms);
    EXPECT_EQ(probe.verified, 1);
    EXPECT_EQ(probe.closeRequests, 1);
}

TEST_P(FactorDialogRoadTest, AnotherFileFailsWithItsScoreAndIsForgotten) {
    const auto& f = GetParam();
    const auto enrolled = sample("enrolled", "first recording");
    const auto other = sample("other", "someone else");
    enroll(enrolled);
    auto dialog = openDialog(DialogMode::verification);
    DialogProbe probe(*dialog);

    pick(*dialog, other);
    scheduler->advance(800ms);
    // Computes the expected score from the same two files, candidate first and enrolled second,
    // and rounds it to four decimals as the dialog's text does.
    const auto score = fixedDecimals(f.score(f.reference(other), f.reference(enrolled)), 4);
    EXPECT_EQ(dialog->errorText(), QString(f.mismatchPrefix) + score.c_str() + f.mismatchSuffix);
    EXPECT_EQ(dialog->statusText(), "Verification failed. Try again.");
    // The rejected file is dropped, so another attempt begins with a new selection.
    EXPECT_FALSE(dialog->hasSelectedFile());
    EXPECT_FALSE(dialog->busy());
    // Longer than the processing and success pauses together, 800 + 1000 ms, so any success still
    // scheduled would have fired by now.
    scheduler->advance(10s);
    EXPECT_EQ(probe.verified, 0);
    EXPECT_TRUE(dialog->isOpen()) << "the user may try again";
}

// Separates a missing value, which has its own message asking for a new enrollment, from a value
// that is present but fails to parse or compare, which is shown behind the general error prefix.
TEST_P(FactorDialogRoadTest, StoredValueThatCannotBeComparedIsReported) {
    const auto& f = GetParam();
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string error;
    };
    const Case cases[] = {
        {"absent", std::nullopt, f.corrupted},
        {"other length", "[1.0]",
         std::string(f.errorPrefix) + "Embeddings must have the same length."},
        {"not an array", "{\"a\":1}",
         std::string(f.errorPrefix) + "Stored embedding is not a JSON array"},
    };
    const auto file = sample("mine", "bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            preferences.store->setText(f.key, *c.stored);
        } else {
            // The previous state of the store must not carry over, so the absent row removes the
            // key explicitly.
            preferences.store->remove(f.key);
        }
        auto dialog = openDialog(DialogMode::verification);
        DialogProbe probe(*dialog);
        pick(*dialog, file);
        scheduler->advance(800ms);
        EXPECT_EQ(dialog->errorText().toStdString(), c.error);
        // The absent row is checked by its error text alone, since the general status belongs to
        // the rows that raise an error while comparing.
        if (c.stored) {
            EXPECT_EQ(dialog->statusText(), "Error occurred.");
        }
        EXPECT_FALSE(dialog->busy());
        scheduler->advance(10s);
        EXPECT_EQ(probe.verified, 0);
        EXPECT_EQ(stored(), c.stored) << "the stored value is left as it was";
    }
}

// Cancelling, an empty URL and a remote URL must all end the same way: idle, with no selected file
// and the status for the current mode.
TEST_P(FactorDialogRoadTest, PickerWithoutALocalFileEndsTheAttempt) {
    const auto& f = GetParam();
    struct Case {
        const char* name;
        std::function<void(FactorDialogModel&)> answer;
    };
    const Case cases[] = {
        {"cancelled", [](FactorDialogModel& d) { d.fileSelectionCancelled(); }},
        {"empty entry", [](FactorDialogModel& d) { d.fileChosen(QUrl()); }},
        {"remote entry",
         [](FactorDialogModel& d) { d.fileChosen(QUrl("https://example.com/a.wav")); }},
    };
    for (const auto mode : {DialogMode::enrollment, DialogMode::verification}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto dialog = openDialog(mode);
            dialog->chooseFile();
            c.answer(*dialog);
            EXPECT_FALSE(dialog->busy());
            EXPECT_EQ(dialog->statusText(), mode == DialogMode::enrollment ? f.pickCancelledEnroll
                                                                           : f.pickCancelledVerify);
            EXPECT_FALSE(dialog->hasSelectedFile());
            // No timer means that the processing pause never began, so nothing can arrive later
            // for a file that was not chosen.
            EXPECT_EQ(scheduler->pendingTimers(), 0u);
        }
    }
}

// Closes the dialog at one of two points. At 0 ms the file is chosen but not yet embedded, so
// nothing may be stored. At 800 ms the embedding is already stored and stays, but the success
// signal due at 1800 ms must not come.
TEST_P(FactorDialogRoadTest, ClosingDuringAPauseStopsEveryLaterStep) {
    const auto& f = GetParam();
    const auto file = sample("mine", "bytes");
    for (bool duringSuccessPause : {false, true}) {
        SCOPED_TRACE(duringSuccessPause ? "success pause" : "processing pause");
        // Clears the store so that the check for a stored value speaks for this pass alone.
        preferences.store->remove(f.key);
        auto dialog = openDialog(DialogMode::enrollment);
        DialogProbe probe(*dialog);
        pick(*dialog, file);
        if (duringSuccessPause) scheduler->advance(800ms);
        // Taken before closing, so the later comparison shows that no remaining step changed the
        // text.
        const auto statusAtClose = dialog->statusText();

        dialog->close();
        EXPECT_EQ(probe.closeRequests, 1);
        scheduler->advance(10s);
        EXPECT_EQ(probe.verified, 0);
        EXPECT_EQ(dialog->statusText(), statusAtClose);
        EXPECT_EQ(stored().has_value(), duringSuccessPause)
            << "an embedding is stored only if the dialog was open when it was ready";
    }
}

TEST_P(FactorDialogRoadTest, FailingToStoreTheEnrollmentIsAnErrorNotASuccess) {
    const auto& f = GetParam();
    *preferences.failWrites = true;
    auto dialog = openDialog(DialogMode::enrollment);
    DialogProbe probe(*dialog);
    pick(*dialog, sample("mine", "bytes"));
    scheduler->advance(800ms);
    // The store's own error message appears behind the factor's prefix, so a failed write is
    // reported in the same form as a failed comparison.
    EXPECT_EQ(dialog->errorText(), QString(f.errorPrefix) + "No space left on device");
    EXPECT_EQ(dialog->statusText(), "Error occurred.");
    EXPECT_FALSE(dialog->busy());
    // Running past the success pause proves that the failed write did not leave a success
    // scheduled.
    scheduler->advance(10s);
    EXPECT_EQ(probe.verified, 0);
}

TEST_P(FactorDialogRoadTest, UnreadableFileEnrollsTheUnitEmbedding) {
    const auto& f = GetParam();
    auto dialog = openDialog(DialogMode::enrollment);
    pick(*dialog, files.path() / (std::string("gone") + f.extension));
    scheduler->advance(800ms);
    EXPECT_EQ(dialog->statusText(), f.enrolled);
    EXPECT_EQ(stored(), embeddingToJson(unitEmbedding(f.length)));
}

// The last argument turns the row's name into the test's suffix, so failures read as face or voice
// and not as 0 or 1. GoogleTest needs these names to be unique and limited to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Dialogs, FactorDialogRoadTest, ::testing::ValuesIn(kFactors),
                         [](const auto& info) { return info.param.name; });

TEST(DialogModeTest, VerificationOnlyWhenAnEmbeddingIsStored) {
    testing::TestPreferences preferences;
    const auto key = prefkeys::kRegisteredVoiceEmbedding;
    EXPECT_EQ(dialogModeFor(*preferences.store, key), DialogMode::enrollment);
    // A one-element value is enough: the mode follows from something being stored, before any
    // comparison looks at its length.
    preferences.store->setText(key, "[1.0]");
    EXPECT_EQ(dialogModeFor(*preferences.store, key), DialogMode::verification);
}

TEST(DialogWidthTest, NarrowWindowsGetTheWindowLessAMargin) {
    // Up to 500 the width is the window less 32: 320 gives 288 and 500 gives 468. From 501 on it
    // is fixed at 450, so the dialog becomes 18 narrower as the window crosses that limit. The
    // cases sit on both sides of it.
    const std::pair<int, int> cases[] = {{320, 288}, {500, 468}, {501, 450}, {1280, 450}};
    for (const auto& [window, width] : cases) {
        EXPECT_EQ(FactorDialogModel::dialogWidth(window), width) << window;
    }
}

}  // namespace
}  // namespace quillvex
