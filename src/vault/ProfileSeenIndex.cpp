/*
 * Keeps the last seen generation and revision in one text preference, tied to the vault's
 * location. remember() overwrites it and newest() parses it back, giving nothing when the text is
 * malformed or the profile now points at another vault. Both build the location with location(),
 * so changing its format makes earlier records unreadable.
 */
#include "vault/ProfileSeenIndex.h"

#include <charconv>

namespace quillvex {

std::string ProfileSeenIndex::location() const {
    if (preferences_->vaultStorageType() == "ftp") {
        return "ftp://" + preferences_->ftpUsername() + "@" + preferences_->ftpHost() + ":" +
               std::to_string(preferences_->ftpPort()) + "/" + preferences_->ftpRemotePath();
    }
    return preferences_->vaultPath().generic_string();
}

std::optional<SeenIndexMemory::Seen> ProfileSeenIndex::newest() const {
    // "<generation> <revision> <location>": the location last, as it may hold spaces.
    const auto text = preferences_->getText(prefkeys::kVaultIndexSeen);
    if (!text) return std::nullopt;
    const auto first = text->find(' ');
    const auto second = first == std::string::npos ? first : text->find(' ', first + 1);
    if (second == std::string::npos || text->substr(second + 1) != location()) return std::nullopt;
    Seen seen;
    const auto parsed = std::from_chars(text->data(), text->data() + first, seen.generation);
    // The number must fill everything before the first space: "12x" stops early and an oversized
    // value sets ec, and both count as nothing seen.
    if (parsed.ec != std::errc() || parsed.ptr != text->data() + first) return std::nullopt;
    seen.revision = text->substr(first + 1, second - first - 1);
    return seen;
}

void ProfileSeenIndex::remember(const Seen& seen) {
    preferences_->setText(prefkeys::kVaultIndexSeen,
                          std::to_string(seen.generation) + " " + seen.revision + " " + location());
}

void ProfileSeenIndex::forget() {
    preferences_->remove(prefkeys::kVaultIndexSeen);
}

}  // namespace quillvex
