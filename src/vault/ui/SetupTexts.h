/*
 * Holds the setup screen's wording as inline constants, most of which SetupScreenModel passes to
 * the view in one map, while the two factor notes are joined in factorNote() according to level
 * and sensor.
 */
#pragma once

// Every text of the vault setup screen, shared by its view model, its view and the tests.
namespace quillvex::setuptexts {

inline constexpr char kTitle[] = "Initialize Vault";
inline constexpr char kIntro[] =
    "Select security level, then create password to generate zero-trust shares.";
inline constexpr char kLevelHeading[] = "SECURITY LEVEL";
inline constexpr char kInfo[] = "Offline generation using SLIP-0039. Shares are protected locally.";
// Shown from level 2 upwards. Adjacent literals are joined without a separator, so each piece but
// the last must end in a space.
inline constexpr char kFactorsNote[] =
    "Fingerprint, face and voice are checks this app makes before it unlocks: face and voice "
    "compare a photo and a recording with the ones enrolled at the first unlock. Their shares "
    "are kept in the vault's folder, so a copy of the folder is protected by the password "
    "alone.";
// The leading space matters: this text is appended directly to the note above.
inline constexpr char kFingerprintSimulatedNote[] =
    " This computer has no fingerprint sensor: the fingerprint check is simulated here and "
    "adds no protection.";
inline constexpr char kPasswordHeading[] = "VAULT PASSPHRASE";
inline constexpr char kPasswordHint[] = "Enter strong password";
inline constexpr char kConfirmHeading[] = "CONFIRM PASSPHRASE";
inline constexpr char kConfirmHint[] = "Retype password";
inline constexpr char kGenerate[] = "GENERATE VAULT";
inline constexpr char kRecoveryLink[] = "Already have recovery mnemonics?";

}  // namespace quillvex::setuptexts
