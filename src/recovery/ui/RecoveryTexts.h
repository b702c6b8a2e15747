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
inline constexpr const char* kAnswerLabelPrefix = "Answer ";
inline constexpr const char* kQuestionPlaceholderPrefix = "Security Question ";

inline constexpr const char* kFillPathAndEmail = "Please fill in both vault path and email.";
inline constexpr const char* kNotConfigured =
    "Security questions recovery is not configured for this vault.";
inline constexpr const char* kIncorrectEmail = "Incorrect recovery email address.";
inline constexpr const char* kCodeSentPrefix = "Verification code sent to ";
inline constexpr const char* kCodeSentSuffix = "!";
inline constexpr const char* kEnterCode = "Please enter the 6-digit code.";
inline constexpr const char* kInvalidCode = "Invalid verification code.";
inline constexpr const char* kCodeVerified = "Email code verified. Answer your security questions.";
inline constexpr const char* kAnswerAll = "Please answer all 3 questions.";
inline constexpr const char* kDecryptionFailed =
    "Decryption failed. Please verify your security question answers.";

// Set-up dialog and deactivation.
inline constexpr const char* kDialogTitle = "Configure Recovery Questions & Email";
inline constexpr const char* kDialogExplanation =
    "This will encrypt your Master Key with answers to your security questions. If you forget "
    "your password, you can recover it by completing this verification and matching the email "
    "OTP code.";
inline constexpr const char* kCancelButton = "Cancel";
inline constexpr const char* kSaveButton = "Save Setup";
inline constexpr const char* kFillEmailAndAnswers = "Please fill in email and all 3 answers.";
inline constexpr const char* kSetupSucceeded = "Security questions recovery enabled successfully!";
inline constexpr const char* kSetupFailedPrefix = "Failed to set up recovery: ";
inline constexpr const char* kDeactivated = "Security questions recovery deactivated.";
inline constexpr const char* kDeactivationFailedPrefix = "Failed to deactivate recovery: ";

}  // namespace quillvex::recoverytexts
