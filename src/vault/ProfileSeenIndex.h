#pragma once

#include <memory>
#include <optional>
#include <string>

#include "profile/PreferencesStore.h"
#include "store/SeenIndexMemory.h"

namespace quillvex {

/// The newest index this device has seen of the profile's vault, kept in the profile beside its
/// trust record ("vault_index_seen": the generation, the revision and the vault's location, so
/// that a profile pointed at another vault starts afresh).
class ProfileSeenIndex : public SeenIndexMemory {
  public:
    explicit ProfileSeenIndex(std::shared_ptr<PreferencesStore> preferences)
        : preferences_(std::move(preferences)) {}

    std::optional<Seen> newest() const override;
    void remember(const Seen& seen) override;
    /// Forgets what was seen: the vault's index as it is now is taken for the newest (after a
    /// repair that keeps an older index on purpose).
    void forget();

  private:
    /// Where the profile's vault lives: its folder, or its FTP server and folder.
    std::string location() const;

    std::shared_ptr<PreferencesStore> preferences_;
};

}  // namespace quillvex
