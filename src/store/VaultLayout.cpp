#include "store/VaultLayout.h"

#include "store/VaultIndexCodec.h"

namespace quillvex::vaultlayout {

VaultIndex openIndex(const CryptoEngine& crypto, std::span<const std::uint8_t> sealed,
                     const SecureBytes& key) {
    const Bytes plain = crypto.open(sealed, key);
    return VaultIndexCodec::decode({reinterpret_cast<const char*>(plain.data()), plain.size()});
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

}  // namespace quillvex::vaultlayout
