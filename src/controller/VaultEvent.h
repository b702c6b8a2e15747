#pragma once

#include <string>
#include <variant>
#include <vector>

#include "crypto/SecretString.h"
#include "crypto/SecureBytes.h"

namespace quillvex {

/// The requests screens make of the vault, each a plain value.
namespace vaultevent {
struct CheckVaultStatus {};
struct CreateVault {
    SecretString password;
    int level = 4;
};
struct UnlockWithPassword {
    SecretString password;
};
struct RecoverWithMnemonics {
    std::vector<SecretString> mnemonics;
};
/// An ordinary lock saves what the drive still holds first; an immediate one (the alarm, a
/// drive that went away) drops it. `reason`, when set, is shown as the lock's error.
struct LockVault {
    bool immediate = false;
    std::string reason{};  // why a lock nobody asked for happened; empty for a requested one
    bool driveLost = false;  // the drive went away: what it still held is saved first
    bool force = false;      // locks even when some files cannot be saved, naming them
};
struct ResetVault {};
struct UnlockWithMasterKey {
    SecureBytes key;
};
}  // namespace vaultevent

using VaultEvent =
    std::variant<vaultevent::CheckVaultStatus, vaultevent::CreateVault,
                 vaultevent::UnlockWithPassword, vaultevent::RecoverWithMnemonics,
                 vaultevent::LockVault, vaultevent::ResetVault, vaultevent::UnlockWithMasterKey>;

}  // namespace quillvex
