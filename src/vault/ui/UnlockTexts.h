/*
 * Holds the wording as compile-time constants with no logic. Most entries are whole labels or
 * sentences, a few are pieces to be joined around a value known only at run time, and the last
 * four take their wording from unlockmessages so that it is written in one place.
 */
#pragma once

#include "vault/UnlockMessages.h"

// Every text of the unlock screen, shared by its view model, its view and the tests.
namespace quillvex::unlocktexts {

inline constexpr char kTitle[] = "Vault Locked";
inline constexpr char kIntro[] =
    "Provide password and biometric factors to reconstruct the Master Key.";
inline constexpr char kPasswordLabel[] = "PASSWORD FACTOR";
inline constexpr char kPasswordHint[] = "Enter vault password";
inline constexpr char kRecoveryMode[] = "Recovery Mode";
inline constexpr char kReset[] = "Reset & Wipe Vault";
inline constexpr char kResetTitle[] = "Wipe this vault?";
inline constexpr char kResetConfirmHint[] = "Vault password, or wipe";
inline constexpr char kResetConfirmLabel[] =
    "Type the vault's password to confirm. If the password is forgotten, type the word wipe.";
// kResetConfirmLabel and kResetConfirmHint spell this word out by hand, so a change here has to be
// made in both of them too.
inline constexpr char kResetWipeWord[] = "wipe";
inline constexpr char kResetButton[] = "Wipe Vault";
inline constexpr char kResetCancel[] = "Cancel";
// The escape keeps the source plain ASCII, but the bytes stored follow the compiler's execution
// character set; code that decodes this as UTF-8 needs that set to be UTF-8.
inline constexpr char kResetChecking[] = "Checking the password\u2026";
inline constexpr char kResetWrongPassword[] =
    "That is not the vault's password. Nothing was deleted.";
// The prefix ends in a space and the suffix starts with the full stop, so a program's name fits
// between them without further punctuation.
inline constexpr char kResetServedPrefix[] = "The vault is open in ";
inline constexpr char kResetServedSuffix[] = ". Lock it there first; nothing was deleted.";
inline constexpr char kProfileLabel[] = "SECURITY PROFILE";
inline constexpr char kSingleFactor[] = "1FA Vault \u2014 password is the only required factor.";
// With the level put before this piece and again before kFactorLabelEnd, level 3 reads "3-FACTOR
// AUTHENTICATION (3FA)".
inline constexpr char kFactorLabelMiddle[] = "-FACTOR AUTHENTICATION (";
inline constexpr char kFactorLabelEnd[] = "FA)";
inline constexpr char kFactorIntro[] =
    "Validate each factor to reconstruct the SLIP-39 master key.";
inline constexpr char kFingerprintTile[] = "Fingerprint Biometric Share";
inline constexpr char kFaceTile[] = "Face Verification Share";
inline constexpr char kVoiceTile[] = "Voice Signature Share";
inline constexpr char kUnlock[] = "UNLOCK VAULT";

// These four are pointers, not arrays like the rest, because an array cannot be initialised from
// another named constant; sizeof on them gives the size of a pointer, not of the text.
inline constexpr const char* kPasswordMissing = unlockmessages::kPasswordMissing;
inline constexpr const char* kFingerprintName = unlockmessages::kFingerprint;
inline constexpr const char* kFaceName = unlockmessages::kFace;
inline constexpr const char* kVoiceName = unlockmessages::kVoice;

}  // namespace quillvex::unlocktexts
