/*
 * Gathers the password and the extra factors a vault's level asks for, and sends the unlock event
 * once they are complete. The level is read through steps_ at construction and decides which tiles
 * appear and which factors unlock() insists on. The fingerprint tile keeps its own state, while
 * face and voice are passed in a dialog that reports back here. Reset is a separate exchange:
 * resetVault() asks, and confirmReset() checks the answer before the reset event goes out.
 */
#include "vault/ui/UnlockScreenModel.h"

#include "biometrics/ui/FactorDialogModel.h"
#include "biometrics/ui/FingerprintTileModel.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"
#include "ui/QtSecret.h"
#include "ui/QtText.h"
#include "vault/ui/UnlockTexts.h"

namespace quillvex {
namespace {

namespace t = unlocktexts;

// Serves both as the highest level accepted from the preferences and as the fallback, so a bad
// value leads to the strictest choice.
constexpr int kMaximumLevel = 4;

// The key is also what setFactorChecked() compares against, so the two must stay in step; the name
// is used in the missing-factors notice.
struct FactorInfo {
    const char* key;
    const char* tile;
    const char* icon;
    const char* name;
};

FactorInfo infoOf(UnlockScreenModel::Factor factor) {
    switch (factor) {
        case UnlockScreenModel::Factor::fingerprint:
            return {"fingerprint", t::kFingerprintTile, "fingerprint", t::kFingerprintName};
        case UnlockScreenModel::Factor::face:
            return {"face", t::kFaceTile, "face", t::kFaceName};
        case UnlockScreenModel::Factor::voice:
            break;
    }
    return {"voice", t::kVoiceTile, "mic", t::kVoiceName};
}

/// The stored level; an absent, unreadable or impossible value asks for every factor.
int storedLevel(const PreferencesStore& preferences) {
    // A stored 0 or 7 fails the range test and gives 4. The test comes before the cast, so an
    // out-of-range number is never converted.
    try {
        const auto level = preferences.getInt(prefkeys::kAuthLevel);
        if (level && *level >= 1 && *level <= kMaximumLevel) return static_cast<int>(*level);
    } catch (const std::exception&) {
        // A value of another type counts as unreadable.
    }
    return kMaximumLevel;
}

}  // namespace

UnlockScreenModel::UnlockScreenModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), steps_(services_.scheduler) {
    // The tile must exist before readLevel() runs, because building the factor tiles asks it for
    // its state.
    fingerprint_ = services_.makeFingerprintTile(this);
    connect(fingerprint_, &FingerprintTileModel::checkedChanged, this,
            &UnlockScreenModel::factorsChanged);
    connect(fingerprint_, &FingerprintTileModel::notice, this,
            [this](const QString& text) { services_.showNotice(text, false); });
    readLevel();
}

UnlockScreenModel::~UnlockScreenModel() {
    wipe(password_);
    // The handler given to steps_ in readLevel() captures this model.
    steps_.stop();
    // An open dialog goes with the screen; it must not report to a model being destroyed.
    if (dialog_) dialog_->disconnect(this);
}

void UnlockScreenModel::readLevel() {
    // The work captures the preferences pointer and not the model; only the result handler touches
    // members.
    steps_.offUiThread([preferences = services_.preferences] { return storedLevel(*preferences); },
                       [this](Outcome<int> level) {
                           // A failed read counts as level 4, like an unusable stored value.
                           const int value = level.ok() ? *level.value : kMaximumLevel;
                           if (value == level_) return;
                           level_ = value;
                           emit levelChanged();
                           emit factorsChanged();
                       });
}

// Levels build on each other: 1 needs no extra factor, 3 needs fingerprint and face. The order
// here is also that of the tiles and of the names in the notice.
std::vector<UnlockScreenModel::Factor> UnlockScreenModel::requiredFactors(int level) {
    std::vector<Factor> factors;
    if (level >= 2) factors.push_back(Factor::fingerprint);
    if (level >= 3) factors.push_back(Factor::face);
    if (level >= 4) factors.push_back(Factor::voice);
    return factors;
}

// The level appears twice, so level 3 gives "3", the middle text, "3" and the end text.
QString UnlockScreenModel::factorHeading() const {
    const QString level = QString::number(level_);
    return level + qs(t::kFactorLabelMiddle) + level + qs(t::kFactorLabelEnd);
}

QVariantList UnlockScreenModel::factorTiles() const {
    QVariantList tiles;
    for (const Factor factor : requiredFactors(level_)) {
        const FactorInfo info = infoOf(factor);
        tiles << QVariantMap{{"factor", qs(info.key)},
                             {"label", qs(info.tile)},
                             {"icon", qs(info.icon)},
                             {"checked", flag(factor)}};
    }
    return tiles;
}

bool UnlockScreenModel::fingerprintChecked() const {
    return fingerprint_->checked();
}

// The fingerprint answer comes from its tile; face and voice have flags in this model.
bool UnlockScreenModel::flag(Factor factor) const {
    switch (factor) {
        case Factor::fingerprint:
            return fingerprintChecked();
        case Factor::face:
            return faceFlag_;
        case Factor::voice:
            break;
    }
    return voiceFlag_;
}

QString UnlockScreenModel::eyeIcon() const {
    // A crossed eye while the text is hidden, an open one while it shows.
    return obscured_ ? QStringLiteral("visibility_off") : QStringLiteral("visibility");
}

QObject* UnlockScreenModel::dialog() const {
    return dialog_.data();
}

// dialogFactor_ means something only while a dialog is open, hence the check first.
QString UnlockScreenModel::dialogView() const {
    if (!dialog_) return {};
    return dialogFactor_ == Factor::face ? QStringLiteral("FaceFactorDialog")
                                         : QStringLiteral("VoiceFactorDialog");
}

QVariantMap UnlockScreenModel::texts() const {
    return {{"title", qs(t::kTitle)},
            {"intro", qs(t::kIntro)},
            {"passwordLabel", qs(t::kPasswordLabel)},
            {"passwordHint", qs(t::kPasswordHint)},
            {"recoveryMode", qs(t::kRecoveryMode)},
            {"reset", qs(t::kReset)},
            {"profileLabel", qs(t::kProfileLabel)},
            {"singleFactor", qs(t::kSingleFactor)},
            {"factorIntro", qs(t::kFactorIntro)},
            {"unlock", qs(t::kUnlock)},
            {"resetTitle", qs(t::kResetTitle)},
            {"resetConfirmLabel", qs(t::kResetConfirmLabel)},
            {"resetConfirmHint", qs(t::kResetConfirmHint)},
            {"resetButton", qs(t::kResetButton)},
            {"resetCancel", qs(t::kResetCancel)}};
}

void UnlockScreenModel::setPassword(const QString& text) {
    wipe(password_);
    password_ = text;
}

void UnlockScreenModel::toggleObscured() {
    obscured_ = !obscured_;
    emit obscuredChanged();
}

// Ticking face or voice does not pass the factor: it opens the dialog, and the flag is set when
// that reports success. Unticking clears the flag at once, so the check has to be done again. An
// unknown key is ignored.
void UnlockScreenModel::setFactorChecked(const QString& factor, bool checked) {
    if (factor == QLatin1String("fingerprint")) {
        fingerprint_->setChecked(checked);
        return;
    }
    bool* passed = factor == QLatin1String("face")    ? &faceFlag_
                   : factor == QLatin1String("voice") ? &voiceFlag_
                                                      : nullptr;
    if (!passed) return;
    if (checked) {
        openDialog(passed == &faceFlag_ ? Factor::face : Factor::voice);
        return;
    }
    *passed = false;
    emit factorsChanged();
}

void UnlockScreenModel::openDialog(Factor factor) {
    // One modal dialog at a time; a passed factor is not asked again until unchecked.
    if (dialog_ || flag(factor)) return;
    const bool face = factor == Factor::face;
    const auto key =
        face ? prefkeys::kRegisteredFaceEmbedding : prefkeys::kRegisteredVoiceEmbedding;
    const DialogMode mode = dialogModeFor(*services_.preferences, key);
    dialog_ = (face ? services_.makeFaceDialog : services_.makeVoiceDialog)(mode, this);
    dialogFactor_ = factor;
    // Success sets the flag but leaves the dialog open; it goes away on its own closeRequested
    // signal.
    connect(dialog_, &FactorDialogModel::verified, this, [this, face] {
        (face ? faceFlag_ : voiceFlag_) = true;
        emit factorsChanged();
    });
    connect(dialog_, &FactorDialogModel::closeRequested, this, &UnlockScreenModel::dropDialog);
    emit dialogChanged();
}

void UnlockScreenModel::dropDialog() {
    if (!dialog_) return;
    // Disconnecting first keeps late signals of the outgoing dialog from changing the flags or
    // dropping a newer dialog.
    dialog_->disconnect(this);
    // The view may still be drawing from it during this signal.
    dialog_->deleteLater();
    // Cleared before the signal, so that a view reading dialog() in response gets null.
    dialog_.clear();
    emit dialogChanged();
    // A closed dialog may have left its tile's check box ticked by the click.
    emit factorsChanged();
}

// Checks the password first, then the factors, and shows one notice for the first check that
// fails. At level 3 with just the fingerprint passed, the notice is built from the face factor's
// name. Returns whether the event was sent.
bool UnlockScreenModel::unlock() {
    if (password_.isEmpty()) {
        services_.showNotice(qs(t::kPasswordMissing), true);
        return false;
    }
    std::vector<std::string> missing;
    for (const Factor factor : requiredFactors(level_)) {
        if (!flag(factor)) missing.emplace_back(infoOf(factor).name);
    }
    if (!missing.empty()) {
        services_.showNotice(qs(unlockmessages::missingFactors(missing, level_)), true);
        return false;
    }
    // The event gets its own copy; password_ stays until it is next set or the model is destroyed.
    services_.sendVaultEvent(vaultevent::UnlockWithPassword{secretUtf8(password_)});
    return true;
}

void UnlockScreenModel::openRecovery() {
    emit recoveryPageRequested();
}

// Opens the reset question and erases nothing itself. If another program is reported as serving
// the vault, a notice naming it is shown instead and the question does not open.
void UnlockScreenModel::resetVault() {
    if (services_.servedElsewhere) {
        if (const auto program = services_.servedElsewhere()) {
            services_.showNotice(qs(t::kResetServedPrefix) + QString::fromStdString(*program) +
                                     qs(t::kResetServedSuffix),
                                 true);
            return;
        }
    }
    // Starting over clears the error and busy state left by an earlier attempt.
    resetAsked_ = true;
    resetBusy_ = false;
    resetError_.clear();
    resetExplanation_ =
        services_.describeReset ? QString::fromStdString(services_.describeReset()) : QString();
    emit resetChanged();
}

void UnlockScreenModel::cancelReset() {
    // A running check cannot be cancelled here: its result handler would still send the reset
    // after the question had been withdrawn.
    if (resetBusy_) return;
    resetAsked_ = false;
    resetError_.clear();
    emit resetChanged();
}

void UnlockScreenModel::confirmReset(const QString& passwordOrWord) {
    if (!resetAsked_ || resetBusy_ || passwordOrWord.isEmpty()) return;
    // Shared by both ways of confirming. The question is closed and announced before the event is
    // sent.
    const auto wipeNow = [this] {
        resetAsked_ = false;
        resetBusy_ = false;
        emit resetChanged();
        services_.sendVaultEvent(vaultevent::ResetVault{});
    };
    // The wipe word must match exactly, including case, and needs no password check; other input
    // is tried as the password.
    if (passwordOrWord == qs(t::kResetWipeWord)) {
        wipeNow();
        return;
    }
    // Set before the work starts, so a second press is turned away by the guard above. resetError_
    // carries the progress text meanwhile.
    resetBusy_ = true;
    resetError_ = qs(t::kResetChecking);
    emit resetChanged();
    // The work holds its own copies of the check and the password. Without a check function the
    // result is false, so the wipe word is then the one way to confirm.
    work_.run([check = services_.passwordOpensVault,
               password = secretUtf8(passwordOrWord)] { return check && check(password.view()); },
              [this, wipeNow](WorkOutcome<bool> opened) {
                  // The value is read only when there is no error. A failed check and a wrong
                  // password end in the same message, and the question stays open for another try.
                  if (!opened.error && *opened.value) {
                      wipeNow();
                      return;
                  }
                  resetBusy_ = false;
                  resetError_ = qs(t::kResetWrongPassword);
                  emit resetChanged();
              });
}

}  // namespace quillvex
