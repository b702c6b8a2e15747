/*
 * Supplies the voice-specific parts of a factor dialog whose flow lives in the base class: the
 * wording for enrolling or verifying, the accepted file endings, the function that turns a
 * recording into an embedding, and the verdict on two embeddings. The mode fixes the texts at
 * construction. One preference key serves both to choose the mode and to name the stored embedding
 * for the base class.
 */
#include "biometrics/ui/VoiceFactorDialogModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "biometrics/DecimalText.h"
#include "biometrics/VoiceEmbedder.h"
#include "biometrics/VoiceMatching.h"
#include "biometrics/ui/BiometricTexts.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"

namespace quillvex {
namespace {

namespace texts = biometricTexts;

constexpr std::array<std::string_view, 3> kAudioExtensions = {".wav", ".mp3", ".m4a"};

// Title, button, opening and cancelled-pick texts follow the mode; the others are the same in
// both.
FactorDialogModel::Texts voiceTexts(DialogMode mode) {
    const bool enroll = mode == DialogMode::enrollment;
    auto text = [](const char* value) { return QString::fromUtf8(value); };
    return {
        .title = text(enroll ? texts::kVoiceEnrollTitle : texts::kVoiceVerifyTitle),
        .primaryButton = text(enroll ? texts::kVoiceEnrollButton : texts::kVoiceVerifyButton),
        .opening = text(enroll ? texts::kVoiceEnrollOpening : texts::kVoiceVerifyOpening),
        .selecting = text(texts::kSelectingAudio),
        .pickCancelled =
            text(enroll ? texts::kVoiceEnrollPickCancelled : texts::kVoiceVerifyPickCancelled),
        .processing = text(texts::kVoiceProcessing),
        .enrolled = text(texts::kVoiceEnrolled),
        .corrupted = text(texts::kVoiceCorrupted),
        .errorPrefix = text(texts::kVoiceErrorPrefix),
        .fileNameFilters = {text(texts::kAudioFilter)},
    };
}

}  // namespace

VoiceFactorDialogModel::VoiceFactorDialogModel(DialogMode mode, FactorDialogServices services,
                                               QObject* parent)
    : FactorDialogModel(mode, voiceTexts(mode), std::string(prefkeys::kRegisteredVoiceEmbedding),
                        std::move(services), parent) {}

VoiceFactorDialogModel* VoiceFactorDialogModel::createForApplication(QObject* parent) {
    return createForApplication(
        dialogModeFor(*PreferencesStore::instance(), prefkeys::kRegisteredVoiceEmbedding), parent);
}

VoiceFactorDialogModel* VoiceFactorDialogModel::createForApplication(DialogMode mode,
                                                                     QObject* parent) {
    return new VoiceFactorDialogModel(mode, FactorDialogServices::forApplication(), parent);
}

QString VoiceFactorDialogModel::iconName() const {
    // A chosen file outranks the mode, so both modes show the same icon from then on.
    if (hasSelectedFile()) return QStringLiteral("audiotrack");
    return isEnrollment() ? QStringLiteral("mic_none") : QStringLiteral("mic");
}

bool VoiceFactorDialogModel::iconShowsError() const {
    return hasError() && !hasSelectedFile();
}

bool VoiceFactorDialogModel::acceptsFile(const std::filesystem::path& file) const {
    return isRecording(file);
}

bool VoiceFactorDialogModel::isRecording(const std::filesystem::path& file) {
    const auto utf8 = file.extension().u8string();
    // Copied byte by byte because u8string gives char8_t text in C++20, which does not convert to
    // std::string.
    std::string extension(utf8.begin(), utf8.end());
    // "Memo.WAV" yields ".WAV" and then ".wav", which is accepted; "memo.wav.txt" yields ".txt"
    // and is refused. The lambda takes unsigned char because tolower is undefined for negative
    // values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) !=
           kAudioExtensions.end();
}

FactorDialogModel::EmbedFunction VoiceFactorDialogModel::embedFunction() const {
    // An embedder is made for each call and nothing of the dialog is captured, so the function
    // does not depend on the dialog still being there.
    return [](const std::filesystem::path& audio) { return VoiceEmbedder().embedVoice(audio); };
}

FactorDialogModel::Verdict VoiceFactorDialogModel::compare(const Embedding& fresh,
                                                           const Embedding& stored) const {
    // Computed only to be shown; the decision comes from voiceMatches. Both messages below carry
    // this number, whichever way the verdict went.
    const double similarity = voiceSimilarity(fresh, stored);
    const bool matches = voiceMatches(fresh, stored, log());
    const auto shown = QString::fromStdString(fixedDecimals(similarity, 4));
    return {matches, QString::fromUtf8(texts::kVoiceVerifiedPrefix) + shown + QStringLiteral(")"),
            QString::fromUtf8(texts::kVoiceMismatchPrefix) + shown +
                QString::fromUtf8(texts::kVoiceMismatchSuffix)};
}

}  // namespace quillvex
