/*
 * Holds the recovery wording as plain constants, so a change here reaches each place that uses the
 * name. As inline constexpr values in a header they can be included by many source files without
 * duplicate definitions. Names with Prefix or Suffix are fragments to be joined with a value, so
 * their edge spaces and punctuation are part of the text. The recovery screen model chooses
 * between the View and Page constants by its variant.
 */
#pragma once

namespace quillvex::recoverytexts {

// Texts of questions recovery, shared by the view models, their views and the tests.

// Recovery procedure.
inline constexpr const char* kVaultPathLabel = "Vault Folder Path";
inline constexpr const char* kEmailLabel = "Recovery Email Address";
inline constexpr const char* kSendCodeButton = "SEND VERIFICATION CODE";
inline constexpr const char* kCodeLabel = "6-Digit Verification Code";
inline constexpr const char* kVerifyCodeButton = "VERIFY CODE";
inline constexpr const char* kRecoverButton = "RECOVER & UNLOCK VAULT";
// The trailing space separates the text from what is appended, so adding "1" gives "Answer 1".
inline constexpr const char* kAnswerLabelPrefix = "Answer ";
inline constexpr const char* kQuestionPlaceholderPrefix = "Security Question ";

inline constexpr const char* kFillPathAndEmail = "Please fill in both vault path and email.";
inline constexpr const char* kNotConfigured =
    "Security questions recovery is not configured for this vault.";
inline constexpr const char* kIncorrectEmail = "Incorrect recovery email address.";
// Forms one sentence with the suffix below: the space ends this part, and the exclamation mark
// follows the inserted value.
inline constexpr const char* kCodeSentPrefix = "Verification code sent to ";
inline constexpr const char* kCodeSentSuffix = "!";
inline constexpr const char* kEnterCode = "Please enter the 6-digit code.";
inline constexpr const char* kInvalidCode = "Invalid verification code.";
inline constexpr const char* kCodeVerified = "Email code verified. Answer your security questions.";
// The count is written into the text here, in kFillEmailAndAnswers and in kQuestionsDescription,
// so the three have to change together.
inline constexpr const char* kAnswerAll = "Please answer all 3 questions.";
inline constexpr const char* kDecryptionFailed =
    "Decryption failed. Please verify your security question answers.";

// Set-up dialog and deactivation.
inline constexpr const char* kDialogTitle = "Configure Recovery Questions & Email";
// Adjacent literals are joined with nothing between them, so each piece but the last ends in a
// space.
inline constexpr const char* kDialogExplanation =
    "This will encrypt your Master Key with answers to your security questions. If you forget "
    "your password, you can recover it by completing this verification and matching the email "
    "OTP code.";
inline constexpr const char* kCancelButton = "Cancel";
inline constexpr const char* kSaveButton = "Save Setup";
inline constexpr const char* kFillEmailAndAnswers = "Please fill in email and all 3 answers.";
inline constexpr const char* kSetupSucceeded = "Security questions recovery enabled successfully!";
// Ends in a colon and a space so that a reason can follow directly.
inline constexpr const char* kSetupFailedPrefix = "Failed to set up recovery: ";
inline constexpr const char* kDeactivated = "Security questions recovery deactivated.";
inline constexpr const char* kDeactivationFailedPrefix = "Failed to deactivate recovery: ";

// Recovery screens: the view in the main window and the full recovery page.
inline constexpr const char* kPhrasesTab = "SLIP-39 Phrases";
inline constexpr const char* kQuestionsTab = "Questions & Email OTP";
inline constexpr const char* kQuestionsDescription =
    "Recover your primary vault using your pre-configured 3 security questions and an email "
    "verification code.";
// Shown when either of the two fields is empty after normalising; the number agrees with
// kMnemonicSlots in the screen model.
inline constexpr const char* kEnterTwoMnemonics = "Please enter at least 2 recovery mnemonics.";
// Used by the view alone, since the page closes on success instead.
inline constexpr const char* kRecoveredNotice = "Vault successfully recovered & unlocked!";

inline constexpr const char* kViewTitle = "Master Key Recovery";
inline constexpr const char* kViewPhrasesDescription =
    "Input at least 2 of your 24-word backup mnemonics to recover your primary vault master key.";
// The model appends the slot number, giving "RECOVERY MNEMONIC SHARE 1" and "RECOVERY MNEMONIC
// SHARE 2".
inline constexpr const char* kViewMnemonicLabelPrefix = "RECOVERY MNEMONIC SHARE ";
inline constexpr const char* kViewMnemonicHintPrefix = "Paste or type recovery mnemonic ";
inline constexpr const char* kViewSubmitButton = "RECONSTRUCT & UNLOCK VAULT";

// The model returns this title for both variants, unlike kPageTitle, which only the page gets.
inline constexpr const char* kPageBarTitle = "Recovery Mode";
inline constexpr const char* kPageTitle = "Reconstruct Master Key";
inline constexpr const char* kPagePhrasesDescription =
    "Provide 2 out of the 3 generated SLIP-39 backup phrases to restore your vault.";
inline constexpr const char* kPageMnemonicLabelPrefix = "BACKUP RECOVERY MNEMONIC ";
// The page's hints are whole sentences, one per slot, where the view appends a number to
// kViewMnemonicHintPrefix.
inline constexpr const char* kPageFirstMnemonicHint = "Enter first recovery phrase (word string)";
inline constexpr const char* kPageSecondMnemonicHint = "Enter second recovery phrase (word string)";
inline constexpr const char* kPagePasteButton = "Paste";
inline constexpr const char* kPageSubmitButton = "RECOVER MASTER KEY";

}  // namespace quillvex::recoverytexts
