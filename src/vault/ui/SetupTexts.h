#pragma once

// Every text of the vault setup screen, shared by its view model, its view and the tests.
namespace quillvex::setuptexts {

inline constexpr char kTitle[] = "Initialize Vault";
inline constexpr char kIntro[] =
    "Select security level, then create password to generate zero-trust shares.";
inline constexpr char kLevelHeading[] = "SECURITY LEVEL";
inline constexpr char kInfo[] = "Offline generation using SLIP-0039. Shares are protected locally.";
inline constexpr char kPasswordHeading[] = "VAULT PASSPHRASE";
inline constexpr char kPasswordHint[] = "Enter strong password";
inline constexpr char kConfirmHeading[] = "CONFIRM PASSPHRASE";
inline constexpr char kConfirmHint[] = "Retype password";
inline constexpr char kGenerate[] = "GENERATE VAULT";
inline constexpr char kRecoveryLink[] = "Already have recovery mnemonics?";

}  // namespace quillvex::setuptexts
