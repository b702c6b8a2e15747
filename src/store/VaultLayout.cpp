#include "store/VaultLayout.h"

#include <map>

#include "store/index/IndexMerge.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex::vaultlayout {

VaultIndex openIndex(const CryptoEngine& crypto, std::span<const std::uint8_t> sealed,
                     const SecureBytes& key) {
    // The text names every path of the vault: held in a buffer that is wiped when it goes.
    const SecureBytes plain = crypto.openSecret(sealed, key);
    return VaultIndexCodec::decode(plain.view());
}

std::string conflictLabel() {
    std::string text = formatIsoTimestamp(std::chrono::system_clock::now()).substr(0, 19);
    for (char& c : text) {
        if (c == 'T') c = ' ';
        if (c == ':') c = '-';
    }
    return text;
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

std::vector<std::string> recoverNames(VaultIndex& index, const std::vector<JournalChanges>& records,
                                      const std::function<bool(const std::string&)>& blobExists,
                                      std::string_view label) {
    // The last state a record gives each path, in the order the paths first appear.
    std::vector<std::pair<std::string, FileEntry>> latest;
    std::map<std::string, std::size_t, std::less<>> at;
    for (const auto& record : records) {
        for (const auto& [path, entry] : record.files) {
            if (!entry) continue;
            const auto [it, added] = at.try_emplace(path, latest.size());
            if (added) {
                latest.emplace_back(path, *entry);
            } else {
                latest[it->second].second = *entry;
            }
        }
    }
    std::unordered_set<std::string> named;
    for (const auto& [path, entry] : index.files()) named.insert(entry.uuid);
    std::vector<std::string> entered;
    for (const auto& [path, entry] : latest) {
        if (named.contains(entry.uuid) || !blobExists(entry.uuid)) continue;
        std::string target = path;
        if (index.isFile(target) || index.isListedDirectory(target)) {
            target = IndexMerge::conflictCopyPath(path, label, index);
        }
        // Below a file it would make that file a directory too: left for the repair.
        if (index.fileBecomingDirectory(target) || index.isListedDirectory(target)) continue;
        index.ensureParents(target);
        index.putFile(target, entry);
        named.insert(entry.uuid);
        entered.push_back(target);
    }
    return entered;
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
