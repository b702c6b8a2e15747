#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillvex {

/// What this device remembers of the newest stored index it has seen of the vault it opens,
/// across unlocks: an index older than that (a sync tool's conflict copy, a backup put back, a
/// server serving an old copy) is then told from the current one. The layer that knows the
/// device and its vaults implements it; the store only asks and tells.
class SeenIndexMemory {
  public:
    struct Seen {
        std::uint64_t generation = 0;
        std::string revision;

        bool operator==(const Seen&) const = default;
    };

    virtual ~SeenIndexMemory() = default;

    /// The newest index seen of this vault; none when this device never opened it.
    virtual std::optional<Seen> newest() const = 0;
    /// Remembers `seen` as the newest, replacing what was remembered. Errors propagate.
    virtual void remember(const Seen& seen) = 0;
};

}  // namespace quillvex
