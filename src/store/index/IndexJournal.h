#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crypto/Bytes.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SecureBytes.h"
#include "store/index/VaultIndex.h"

namespace quillvex {

/// What one journal record changes: the state each path it names has afterwards (a file's
/// entry or none for a deleted file; whether a directory is listed), and the removals those
/// changes made ("removed", which earlier versions skip).
struct JournalChanges {
    std::vector<std::pair<std::string, std::optional<FileEntry>>> files;
    std::vector<std::pair<std::string, bool>> directories;
    RemovalHistory removed;

    bool empty() const { return files.empty() && directories.empty(); }
    /// The present state in `index` of every path that `log` names.
    static JournalChanges of(const IndexChangeLog& log, const VaultIndex& index);
    void applyTo(VaultIndex& index) const;
};

/// The seal prefix of a sealed item: its nonce and tag, which differ for every seal, so they
/// tell one stored journal record or index from another without opening it.
inline constexpr std::size_t kSealPrefix = CryptoEngine::kNonceLength + CryptoEngine::kTagLength;

/// Where a journal ends: the full index it follows, the number of its next record, the seal
/// prefix (nonce and tag) of its last record, its length in bytes, and the revision of the full
/// index announced by a closing record (empty while the journal is open).
struct JournalPosition {
    std::string base;
    std::uint64_t next = 0;
    Bytes lastSeal;
    std::size_t length = 0;
    std::string replacement;

    /// A closing record ends the journal: no record may follow it.
    bool closed() const { return !replacement.empty(); }
};

/// The append-only journal of index changes kept beside the full index, so that a change costs
/// a small record instead of storing the whole index again. A reader replays its records on
/// top of the full index whose revision the journal's first record names.
///
/// Each record is a 4-byte big-endian length followed by the record sealed with the vault key
/// like the index. Its sealed text names the full index's revision, its own number and the seal
/// prefix of the record before it, so that records cannot be reordered, dropped from the middle,
/// taken from another journal or spliced from two. Reading stops at the first record that is
/// cut short, does not open or does not follow: everything before it counts, nothing after.
///
/// A store of the whole index first closes the journal with a record naming the revision it is
/// about to store. A store that knew the journal then sees it change and reads the index again
/// instead of appending records that readers would skip once the new index is in place; a
/// reader of a journal whose index was never replaced (a crash in between) replays the records
/// before the closing one.
class IndexJournal {
  public:
    static constexpr const char* kName = "metadata.journal.enc";

    IndexJournal(const CryptoEngine& crypto, const SecureBytes& key) : crypto_(crypto), key_(key) {}

    /// The first record of a journal that follows the full index of revision `base`.
    Bytes start(const std::string& base, JournalPosition& position) const;
    /// The record of `changes` after `position`; advances it. Throws std::logic_error when
    /// `position` is closed.
    Bytes record(const JournalChanges& changes, JournalPosition& position) const;
    /// The closing record after `position`, announcing the full index of revision
    /// `replacement`; advances and closes it.
    Bytes close(const std::string& replacement, JournalPosition& position) const;

    struct Contents {
        JournalPosition end;
        std::vector<JournalChanges> records;
        /// Bytes after the last record that counts (a torn or altered tail).
        bool damagedTail = false;
    };
    /// The records of `journal` after `from` (a position returned earlier for the same
    /// journal; the default reads it from its first record). A journal whose first record does
    /// not open counts as empty, with its whole length damaged. Reading stops after a closing
    /// record: whatever follows it counts as damaged.
    Contents read(std::span<const std::uint8_t> journal, const JournalPosition& from = {}) const;

    /// What lies after the records that count in a damaged journal.
    struct PastDamage {
        /// The records after the damage that still open under the key and belong to this
        /// journal (its base, later numbers), in order, though they no longer follow a chain.
        std::vector<JournalChanges> records;
        /// Whether everything after the damage was read: false when a whole record there does
        /// not open or the bytes cannot be cut into records. A record cut short at the very
        /// end (a crash during an append) counts as read: its change was never acknowledged.
        bool whole = true;
    };
    /// The rest of `journal` after `end`, where read() stopped.
    PastDamage readPastDamage(std::span<const std::uint8_t> journal,
                              const JournalPosition& end) const;

  private:
    Bytes seal(const std::string& text, JournalPosition& position) const;

    const CryptoEngine& crypto_;
    const SecureBytes& key_;
};

}  // namespace quillvex
