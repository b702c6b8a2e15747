#include "cli/FactorChecks.h"

#include <QUrl>

#include "biometrics/DialogMode.h"
#include "biometrics/FaceEmbedder.h"
#include "biometrics/FingerprintFactor.h"
#include "biometrics/ui/BiometricTexts.h"
#include "biometrics/ui/FaceFactorDialogModel.h"
#include "biometrics/ui/QtStepScheduler.h"
#include "biometrics/ui/VoiceFactorDialogModel.h"
#include "cli/EventWait.h"
#include "platform/LocalAuthentication.h"
#include "profile/PreferencesStore.h"

namespace quillvex::cli {
namespace {

/// Runs a factor dialog without a window: the file is chosen as soon as the dialog asks, and
/// the event loop turns until the dialog closes. Its last status or error is printed.
bool runDialog(FactorDialogModel& dialog, const std::filesystem::path& file, std::ostream& out) {
    bool passed = false;
    bool closed = false;
    QObject::connect(&dialog, &FactorDialogModel::verified, [&] { passed = true; });
    QObject::connect(&dialog, &FactorDialogModel::closeRequested, [&] { closed = true; });
    const auto settle = [&] { waitUntil([&] { return closed || !dialog.busy(); }); };
    // Opening may start an attempt of its own (Windows Hello for the face); the file road
    // follows only when that did not pass.
    dialog.start();
    settle();
    if (!passed) {
        dialog.chooseFile();
        dialog.fileChosen(QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).string())));
        settle();
        // Success announces itself after a pause; wait for it unless an error ended the road
        // or the dialog refused the file (it then holds no file and waits for another pick).
        waitUntil([&] { return closed || dialog.hasError() || !dialog.hasSelectedFile(); });
    }
    const QString text = passed || !dialog.hasError() ? dialog.statusText() : dialog.errorText();
    out << text.toStdString() << '\n';
    dialog.close();
    return passed;
}

LogSink libraryNotes(bool verbose) {
    return verbose ? standardOutputLog() : LogSink{};
}

FactorDialogServices dialogServices(std::shared_ptr<PreferencesStore> preferences, bool verbose) {
    return {std::move(preferences), std::make_shared<QtStepScheduler>(), libraryNotes(verbose)};
}

}  // namespace

FactorChecks::FactorChecks(std::shared_ptr<PreferencesStore> preferences,
                           std::shared_ptr<NativeHost> nativeHost, std::ostream& out, bool verbose)
    : preferences_(std::move(preferences)),
      nativeHost_(std::move(nativeHost)),
      out_(out),
      verbose_(verbose) {}

bool FactorChecks::fingerprint() {
    FingerprintFactor factor(makeLocalAuthentication());
    if (!factor.isHardwareAvailable()) {
        out_ << biometricTexts::kFingerprintSimulated << '\n';
        return true;
    }
    if (!factor.verifyUser()) return false;
    out_ << biometricTexts::kFingerprintValidated << '\n';
    return true;
}

bool FactorChecks::face(const std::filesystem::path& image) {
    FaceFactorDialogModel dialog(dialogModeFor(*preferences_, prefkeys::kRegisteredFaceEmbedding),
                                 dialogServices(preferences_, verbose_),
                                 FaceFactorDialogModel::windowsHelloHost(nativeHost_),
                                 std::make_shared<FaceEmbedder>(libraryNotes(verbose_)));
    return runDialog(dialog, image, out_);
}

bool FactorChecks::voice(const std::filesystem::path& audio) {
    VoiceFactorDialogModel dialog(dialogModeFor(*preferences_, prefkeys::kRegisteredVoiceEmbedding),
                                  dialogServices(preferences_, verbose_));
    return runDialog(dialog, audio, out_);
}

}  // namespace quillvex::cli
