/*
 * Runs the face variant of the shared factor dialog, trying Windows Hello first where there is a
 * native host and leaving a chosen photo as the other road. start() loads the embedding model on a
 * worker and queues the Windows Hello attempt, whose answer either leads to success or leaves the
 * dialog idle for a photo. On the photo road the base class keeps control and calls back for two
 * things: the function that embeds a file and the verdict on two embeddings. Both roads store an
 * enrollment under the same preference key.
 */
#include "biometrics/ui/FaceFactorDialogModel.h"

#include "biometrics/DecimalText.h"
#include "biometrics/FaceEmbedder.h"
#include "biometrics/FaceMatching.h"
#include "biometrics/WindowsHello.h"
#include "biometrics/ui/BiometricTexts.h"
#include "platform/NativeHost.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"

namespace quillvex {
namespace {

namespace texts = biometricTexts;

// Only the title, button, opening and cancelled-picker texts depend on the mode; the others are
// the same in both.
FactorDialogModel::Texts faceTexts(DialogMode mode) {
    const bool enroll = mode == DialogMode::enrollment;
    auto text = [](const char* value) { return QString::fromUtf8(value); };
    return {
        .title = text(enroll ? texts::kFaceEnrollTitle : texts::kFaceVerifyTitle),
        .primaryButton = text(enroll ? texts::kFaceEnrollButton : texts::kFaceVerifyButton),
        .opening = text(enroll ? texts::kFaceEnrollOpening : texts::kFaceVerifyOpening),
        .selecting = text(texts::kSelectingImage),
        .pickCancelled =
            text(enroll ? texts::kFaceEnrollPickCancelled : texts::kFaceVerifyPickCancelled),
        .processing = text(texts::kFaceProcessing),
        .enrolled = text(texts::kFaceEnrolled),
        .corrupted = text(texts::kFaceCorrupted),
        .errorPrefix = text(texts::kFaceErrorPrefix),
        .fileNameFilters = {text(texts::kImageFilter)},
    };
}

}  // namespace

FaceFactorDialogModel::FaceFactorDialogModel(DialogMode mode, FactorDialogServices services,
                                             std::shared_ptr<NativeHost> nativeHost,
                                             std::shared_ptr<FaceEmbedder> embedder,
                                             QObject* parent)
    : FactorDialogModel(mode, faceTexts(mode), std::string(prefkeys::kRegisteredFaceEmbedding),
                        std::move(services), parent),
      nativeHost_(std::move(nativeHost)),
      embedder_(std::move(embedder)) {}

FaceFactorDialogModel* FaceFactorDialogModel::createForApplication(QObject* parent) {
    return createForApplication(
        dialogModeFor(*PreferencesStore::instance(), prefkeys::kRegisteredFaceEmbedding), parent);
}

FaceFactorDialogModel* FaceFactorDialogModel::createForApplication(DialogMode mode,
                                                                   QObject* parent) {
    auto services = FactorDialogServices::forApplication();
    // Made before services is moved into the dialog, since it needs the log from it.
    auto embedder = std::make_shared<FaceEmbedder>(services.log);
    return new FaceFactorDialogModel(mode, std::move(services), windowsHelloHost(makeNativeHost()),
                                     std::move(embedder), parent);
}

std::shared_ptr<NativeHost> FaceFactorDialogModel::windowsHelloHost(
    std::shared_ptr<NativeHost> host) {
#ifdef _WIN32
    return host;
#else
    (void)host;
    // A null host makes start() skip the Windows Hello attempt.
    return nullptr;
#endif
}

QString FaceFactorDialogModel::iconName() const {
    return isEnrollment() ? QStringLiteral("add_a_photo") : QStringLiteral("face");
}

void FaceFactorDialogModel::start() {
    // A second start() would load the model again and raise another prompt.
    if (started_ || !isOpen()) return;
    started_ = true;
    // Not awaited: a photo chosen before the load ends is embedded with the fallback.
    steps().offUiThread(
        [embedder = embedder_] {
            embedder->loadModel();
            // The value only gives offUiThread() a result to pass on; the empty handler below
            // ignores the outcome, so a failed load shows nothing in the dialog.
            return true;
        },
        [](Outcome<bool>) {});
    // Where there is no Windows Hello the photo road is the only one, and nothing speaks of it.
    if (nativeHost_) steps().after(std::chrono::milliseconds(0), [this] { attemptWindowsHello(); });
}

void FaceFactorDialogModel::attemptWindowsHello() {
    // While busy, chooseFile() returns at once, so the user cannot ask for a photo until the
    // prompt has been answered.
    setBusy(true);
    setStatus(QString::fromUtf8(texts::kHelloRequesting));
    setError({});
    // The worker gets its own copies of the host pointer and the log, so it does not reach into
    // the dialog from its thread.
    steps().offUiThread(
        [host = nativeHost_, log = log()] { return requestWindowsHello(*host, log); },
        [this](Outcome<bool> outcome) { windowsHelloAnswered(outcome.ok() && *outcome.value); });
}

// A request that could not be run arrives here as false, just like a refusal. Clearing busy then
// lets the user go on to choose a photo.
void FaceFactorDialogModel::windowsHelloAnswered(bool verified) {
    if (!verified) {
        setBusy(false);
        setError(QString::fromUtf8(texts::kHelloFailedError));
        setStatus(QString::fromUtf8(texts::kHelloFailedStatus));
        return;
    }
    if (isEnrollment()) {
        // Windows Hello proves presence, not a face: the one-value enrollment makes a later
        // photo verification fail with a clear length error rather than match anything.
        storeEmbedding({1.0}, [this] {
            // Busy is cleared here only once the write has succeeded; after a failed write
            // failWith() clears it instead.
            setBusy(false);
            setStatus(QString::fromUtf8(texts::kHelloEnrolled));
            succeedAfter(kProcessingPause);
        });
    } else {
        setBusy(false);
        setStatus(QString::fromUtf8(texts::kHelloVerified));
        succeedAfter(kProcessingPause);
    }
}

// The shared pointer is captured by value, which keeps the embedder alive if the dialog goes away
// while a photo is still being embedded.
FactorDialogModel::EmbedFunction FaceFactorDialogModel::embedFunction() const {
    return [embedder = embedder_](const std::filesystem::path& image) {
        return embedder->embedFace(image);
    };
}

// faceMatches() alone decides; the distance is worked out separately for the message. Both
// messages are built each time and the base class shows the one that fits the verdict. An
// exception thrown here is caught by verifyAgainstStored() and shown as an error.
FactorDialogModel::Verdict FaceFactorDialogModel::compare(const Embedding& fresh,
                                                          const Embedding& stored) const {
    const double distance = faceDistance(fresh, stored);
    const bool matches = faceMatches(fresh, stored, log());
    const auto shown = QString::fromStdString(fixedDecimals(distance, 4));
    return {matches, QString::fromUtf8(texts::kFaceVerifiedPrefix) + shown + QStringLiteral(")"),
            QString::fromUtf8(texts::kFaceMismatchPrefix) + shown +
                QString::fromUtf8(texts::kFaceMismatchSuffix)};
}

}  // namespace quillvex
