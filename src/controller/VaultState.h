#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/SecretString.h"
#include "vault/DeviceTrustRecord.h"

namespace quillvex {

/// The access state of the vault, replaced whole at every change.
struct VaultState {
    enum class Kind { Initializing, NoVault, Locked, Working, Unlocked, VaultError };

    Kind kind = Kind::Initializing;
    /// What is under way (Working) or what failed (VaultError).
    std::string message;
    /// Unlocked right after creation: the three backup mnemonics, shown once. Also on the
    /// VaultError of a creation whose mount failed, so they are not lost.
    std::vector<SecretString> backupMnemonics;
    /// Unlocked: this machine's trust record, the level and the WebDAV server's port.
    DeviceTrustRecord trust;
    int authLevel = 0;
    std::optional<std::uint16_t> port;
    /// VaultError: the state whose screen is shown under the error.
    Kind fallback = Kind::Locked;

    bool operator==(const VaultState&) const = default;

    static VaultState of(Kind kind) {
        VaultState s;
        s.kind = kind;
        return s;
    }
    static VaultState working(std::string message) {
        VaultState s = of(Kind::Working);
        s.message = std::move(message);
        return s;
    }
    static VaultState error(std::string message, Kind fallback) {
        VaultState s = of(Kind::VaultError);
        s.message = std::move(message);
        s.fallback = fallback;
        return s;
    }
    static VaultState unlocked(std::vector<SecretString> backups, DeviceTrustRecord trust,
                               int level, std::optional<std::uint16_t> port) {
        VaultState s = of(Kind::Unlocked);
        s.backupMnemonics = std::move(backups);
        s.trust = std::move(trust);
        s.authLevel = level;
        s.port = port;
        return s;
    }

    /// Whether the vault is unlocked, also under an error that left it so (a lock that could
    /// not save every file).
    bool isUnlocked() const {
        return kind == Kind::Unlocked || (kind == Kind::VaultError && fallback == Kind::Unlocked);
    }

    static const char* kindName(Kind kind);
};

}  // namespace quillvex
