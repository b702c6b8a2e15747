#pragma once

#include <atomic>
#include <memory>

namespace quillvex {

/// What a file stream or a pending write handed out by the store keeps of the vault it came
/// from: whether that vault is still unlocked. It turns false the moment a lock begins, even
/// while work the lock let go (a collection waiting on slow storage) still holds the vault's
/// session, so what was handed out ends at the lock, not when the last holder lets go.
using VaultOpenToken = std::weak_ptr<const std::atomic<bool>>;

inline bool vaultStillOpen(const VaultOpenToken& token) {
    const auto open = token.lock();
    return open && open->load();
}

}  // namespace quillvex
