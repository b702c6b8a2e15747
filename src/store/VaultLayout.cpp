#include "store/VaultLayout.h"

#include "store/index/VaultIndexCodec.h"

namespace quillvex::vaultlayout {

VaultIndex openIndex(const CryptoEngine& crypto, std::span<const std::uint8_t> sealed,
                     const SecureBytes& key) {
    // The text names every path of the vault: held in a buffer that is wiped when it goes.
    const SecureBytes plain = crypto.openSecret(sealed, key);
    return VaultIndexCodec::decode(plain.view());
}

bool journalApplies(const VaultIndex::Lineage& full, const std::string& base) {
    return base == full.revision || !full.descendsFrom(base);
}

IndexJournal::Contents replayJournal(const CryptoEngine& crypto, const SecureBytes& key,
                                     std::span<const std::uint8_t> journal, VaultIndex& index) {
    IndexJournal::Contents contents = IndexJournal(crypto, key).read(journal);
    if (contents.end.length > 0 && journalApplies(index.lineage(), contents.end.base)) {
        for (const auto& record : contents.records) record.applyTo(index);
    }
    return contents;
}

void addJournalBlobs(const IndexJournal::Contents& contents,
                     std::unordered_set<std::string>& uuids) {
    for (const auto& record : contents.records) {
        for (const auto& [path, entry] : record.files) {
            if (entry) uuids.insert(entry->uuid);
        }
    }
}

bool journalTakesRecords(const std::optional<Bytes>& journal, const JournalPosition& end,
                         const std::string& revision) {
    // Records after a closing record, after a tail that cannot be read past, or in a journal
    // that follows another index than the stored one would be skipped by readers.
    return journal && !end.closed() && end.base == revision && end.length == journal->size();
}

void storeWholeIndex(StorageBackend& backend, const IndexJournal& writer,
                     std::span<const std::uint8_t> sealedIndex, const std::string& revision,
                     const std::string& previousRevision, std::optional<Bytes>& journal,
                     JournalPosition& end, JournalAfterStore after) {
    if (journalTakesRecords(journal, end, previousRevision)) {
        const Bytes closing = writer.close(revision, end);
        backend.append(kJournalName, closing);
        journal->insert(journal->end(), closing.begin(), closing.end());
    }
    backend.write(kIndexName, sealedIndex);
    // The journal's records are in the index now; a crash before the journal is replaced
    // leaves one that follows an ancestor of this index, which readers skip.
    const bool hadJournal = journal.has_value();
    journal.reset();
    end = JournalPosition{};
    if (!hadJournal) return;
    if (after == JournalAfterStore::kRemove) {
        backend.remove(kJournalName);
    } else {
        // A new journal naming this index tells every store that knew the old journal that
        // the index was replaced. A store that knew none compares the index itself.
        journal = writer.start(revision, end);
        backend.write(kJournalName, *journal);
    }
}

}  // namespace quillvex::vaultlayout
