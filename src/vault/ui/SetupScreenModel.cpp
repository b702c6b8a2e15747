/*
 * Drives the setup form, from level choice and password entry to the event that creates the vault.
 * Typing updates the strength meter at once, while the error messages change only in generate(),
 * which checks both fields and sends the password with the chosen level. The level also decides
 * which card is marked and what the factor note says. Both typed texts are wiped before being
 * replaced and again on destruction.
 */
#include "vault/ui/SetupScreenModel.h"

#include <array>

#include "ui/QtSecret.h"
#include "vault/PasswordPolicy.h"
#include "vault/ui/SetupTexts.h"

namespace quillvex {
namespace {

// The level is matched against the chosen one, and selectLevel() takes the size of the table as
// its upper limit, so the levels must run from 1 without gaps.
struct LevelCard {
    int level;
    const char* title;
    const char* subtitle;
    const char* icon;
    const char* accent;
};

// Each card has its own accent, so the chosen strength reads at a glance.
constexpr std::array<LevelCard, 4> kLevelCards = {{
    {1, "1FA", "Password Only", "lock", "#42A5F5"},
    {2, "2FA", "+ Fingerprint", "fingerprint", "#AB47BC"},
    {3, "3FA", "+ Face", "face", "#FB8C00"},
    {4, "4FA \u2014 Max", "+ Voice", "shield", "#1FA463"},
}};

// Strong leaves the switch and takes the final return, so a value outside the enumeration also
// yields a colour.
const char* strengthColour(passwordpolicy::StrengthLevel level) {
    switch (level) {
        case passwordpolicy::StrengthLevel::TooWeak:
            return SetupScreenModel::kRed;
        case passwordpolicy::StrengthLevel::Weak:
            return SetupScreenModel::kAmber;
        case passwordpolicy::StrengthLevel::Medium:
            return SetupScreenModel::kGreen;
        case passwordpolicy::StrengthLevel::Strong:
            break;
    }
    return SetupScreenModel::kLightGreen;
}

// An empty string stands for "no error", which generate() relies on when it decides whether to
// send.
QString optionalText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

SetupScreenModel::SetupScreenModel(std::function<void(VaultEvent)> sendVaultEvent,
                                   bool fingerprintSensor, QObject* parent)
    : QObject(parent),
      sendVaultEvent_(std::move(sendVaultEvent)),
      fingerprintSensor_(fingerprintSensor),
      level_(fingerprintSensor ? 4 : 1) {
    // Rating the empty password here gives the meter its score, label and colour before the first
    // key press.
    setPassword({});
}

// At level 3 without a sensor both notes are joined; with a sensor the first stands alone.
QString SetupScreenModel::factorNote() const {
    if (level_ < 2) return {};
    QString note = QString::fromUtf8(setuptexts::kFactorsNote);
    if (!fingerprintSensor_) note += QString::fromUtf8(setuptexts::kFingerprintSimulatedNote);
    return note;
}

SetupScreenModel::~SetupScreenModel() {
    wipe(password_);
    wipe(confirmation_);
}

// The cards are rebuilt on each call because "selected" depends on the current level: at level 2
// just the second card has it set.
QVariantList SetupScreenModel::levelCards() const {
    QVariantList cards;
    for (const auto& card : kLevelCards) {
        cards << QVariantMap{{"level", card.level},
                             {"title", QString::fromUtf8(card.title)},
                             {"subtitle", QString::fromUtf8(card.subtitle)},
                             {"icon", QString::fromUtf8(card.icon)},
                             {"accent", QString::fromUtf8(card.accent)},
                             {"selected", card.level == level_}};
    }
    return cards;
}

QVariantMap SetupScreenModel::texts() const {
    namespace t = setuptexts;
    const auto qs = [](const char* text) { return QString::fromUtf8(text); };
    return {{"title", qs(t::kTitle)},
            {"intro", qs(t::kIntro)},
            {"levelHeading", qs(t::kLevelHeading)},
            {"info", qs(t::kInfo)},
            {"passwordHeading", qs(t::kPasswordHeading)},
            {"passwordHint", qs(t::kPasswordHint)},
            {"confirmHeading", qs(t::kConfirmHeading)},
            {"confirmHint", qs(t::kConfirmHint)},
            {"generate", qs(t::kGenerate)},
            {"recoveryLink", qs(t::kRecoveryLink)},
            {"cardAnimationMs", kCardAnimationMs}};
}

void SetupScreenModel::selectLevel(int level) {
    // With four cards, 0 and 5 are rejected; choosing the current level again emits nothing.
    if (level < 1 || level > static_cast<int>(kLevelCards.size()) || level == level_) return;
    level_ = level;
    emit levelChanged();
}

void SetupScreenModel::setPassword(const QString& text) {
    // The old text is wiped first, since the assignment would let go of its buffer with the
    // characters still in it.
    wipe(password_);
    password_ = text;
    const auto strength = passwordpolicy::strength(secretUtf8(password_));
    strengthScore_ = strength.score;
    strengthLabel_ = QString::fromUtf8(strength.label);
    strengthColor_ = QString::fromUtf8(strengthColour(strength.level));
    emit strengthChanged();
}

void SetupScreenModel::setConfirmation(const QString& text) {
    wipe(confirmation_);
    confirmation_ = text;
}

void SetupScreenModel::togglePasswordHidden() {
    passwordHidden_ = !passwordHidden_;
    emit visibilityChanged();
}

void SetupScreenModel::toggleConfirmationHidden() {
    confirmationHidden_ = !confirmationHidden_;
    emit visibilityChanged();
}

bool SetupScreenModel::generate() {
    SecretString password = secretUtf8(password_);
    const SecretString confirmation = secretUtf8(confirmation_);
    // Both fields are checked on each press, so a message from an earlier press disappears once
    // its field is valid, even if the other still fails.
    passwordError_ = optionalText(passwordpolicy::passwordError(password));
    confirmationError_ = optionalText(passwordpolicy::confirmationError(password, confirmation));
    emit validationChanged();
    if (!passwordError_.isEmpty() || !confirmationError_.isEmpty()) return false;
    // The password is moved into the event, so it must not be used after this point.
    sendVaultEvent_(vaultevent::CreateVault{std::move(password), level_});
    return true;
}

void SetupScreenModel::openRecovery() {
    emit recoveryPageRequested();
}

}  // namespace quillvex
