#include "store/VaultCheck.h"

#include <algorithm>
#include <unordered_set>

#include "crypto/BlobSealer.h"
#include "store/ChunkedBlobReader.h"
#include "store/FileStream.h"
#include "store/VaultLayout.h"
#include "store/backend/StorageError.h"
#include "store/index/IsoTimestamp.h"
#include "store/index/Uuid.h"
#include "store/index/VaultIndexCodec.h"

namespace quillvex {
namespace {

using vaultlayout::blobName;
using vaultlayout::kDataFolder;
using vaultlayout::kIndexName;
using vaultlayout::kJournalName;

/// Checks a sealed file of either format whole, in pieces, so that a large one never sits in
/// memory; its plaintext length. Throws when it does not open.
std::uint64_t verifiedLength(BlobReader& reader, const SecureBytes& key) {
    if (auto chunked = ChunkedBlobReader::open(reader, key)) {
        chunked->verifyAll();
        return chunked->size();
    }
    if (reader.size() < CryptoEngine::kSealOverhead) {
        throw std::runtime_error("Encrypted data is too short");
    }
    Bytes header(CryptoEngine::kSealOverhead);
    reader.readAt(0, header);
    BlobTagCheck tag(key, header);
    const std::uint64_t length = reader.size() - CryptoEngine::kSealOverhead;
    Bytes piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, FileStream::kChunk)));
    for (std::uint64_t at = 0; at < length; at += piece.size()) {
        const auto part = std::span(piece).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), length - at)));
        reader.readAt(CryptoEngine::kSealOverhead + at, part);
        tag.update(part);
    }
    if (!tag.matches()) throw AuthenticationError();
    return length;
}

/// A reader that tells the check's progress at every piece it hands out, so a check stops
/// within a piece of being asked, however large the file.
class ReportingReader : public BlobReader {
  public:
    ReportingReader(BlobReader& inner, const std::function<void(std::uint64_t)>& read)
        : inner_(inner), read_(read) {}
    std::uint64_t size() const override { return inner_.size(); }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        inner_.readAt(offset, out);
        read_(out.size());
    }

  private:
    BlobReader& inner_;
    const std::function<void(std::uint64_t)>& read_;
};

struct LoadedIndex {
    std::optional<Bytes> sealed;
    std::optional<Bytes> journal;
    std::optional<VaultIndex> index;  // none: absent or not openable; with the journal replayed
    std::unordered_set<std::string> journalBlobs;  // named by the journal, replayed or not
    JournalPosition journalEnd;                    // where the journal's valid records end
    bool journalDamaged = false;                   // not read whole
};

LoadedIndex loadIndex(StorageBackend& backend, const CryptoEngine& crypto, const SecureBytes& key) {
    LoadedIndex loaded{backend.readIfPresent(kIndexName),
                       backend.readIfPresent(kJournalName),
                       std::nullopt,
                       {},
                       {}};
    if (loaded.journal) {
        const auto contents = IndexJournal(crypto, key).read(*loaded.journal);
        loaded.journalEnd = contents.end;
        loaded.journalDamaged = contents.damagedTail;
    }
    if (!loaded.sealed) return loaded;
    try {
        loaded.index = vaultlayout::openIndex(crypto, *loaded.sealed, key);
    } catch (const std::exception&) {
        // Reported as not openable; the caller decides what that means.
        return loaded;
    }
    if (loaded.journal) {
        const auto contents =
            vaultlayout::replayJournal(crypto, key, *loaded.journal, *loaded.index);
        vaultlayout::addJournalBlobs(contents, loaded.journalBlobs);
    }
    return loaded;
}

/// The records of `journal` that name files to recover: the ones after its damage, and with
/// `all` the ones that count too.
void addRecordsToRecover(const IndexJournal& reader, std::span<const std::uint8_t> journal,
                         bool all, std::vector<JournalChanges>& records) {
    auto contents = reader.read(journal);
    if (all)
        std::move(contents.records.begin(), contents.records.end(), std::back_inserter(records));
    auto past = reader.readPastDamage(journal, contents.end);
    std::move(past.records.begin(), past.records.end(), std::back_inserter(records));
}

std::unordered_set<std::string> referencedBlobs(const LoadedIndex& loaded) {
    std::unordered_set<std::string> uuids = loaded.journalBlobs;
    if (loaded.index) {
        for (const auto& [path, entry] : loaded.index->files()) uuids.insert(entry.uuid);
    }
    return uuids;
}

}  // namespace

bool VaultCheckReport::healthy() const {
    return index == Index::kOpened && missingBlobs.empty() && damagedBlobs.empty() &&
           unreferencedBlobs.empty() && leftovers.empty() && damagedJournals.empty();
}

struct VaultCheck::Listing {
    std::vector<StoredItem> blobs;           // canonical uuids in "data"
    std::vector<StoredItem> leftovers;       // names relative to the vault root
    std::vector<std::string> asideJournals;  // journals kept aside, in the vault root
};

VaultCheck::VaultCheck(StorageBackend& backend, const SecureBytes& key)
    : backend_(backend), key_(key) {}

std::optional<VaultCheck::Listing> VaultCheck::listItems() {
    const auto root = backend_.list("");
    const auto data = backend_.list(kDataFolder);
    if (!root || !data) return std::nullopt;
    Listing listing;
    for (const auto& item : *root) {
        if (backend_.isLeftoverName(item.name)) listing.leftovers.push_back(item);
        if (vaultlayout::isDamagedJournalName(item.name))
            listing.asideJournals.push_back(item.name);
    }
    for (const auto& item : *data) {
        if (Uuid::isCanonical(item.name)) {
            listing.blobs.push_back(item);
        } else if (backend_.isLeftoverName(item.name)) {
            listing.leftovers.push_back(
                {std::string(kDataFolder) + "/" + item.name, item.modified});
        }
    }
    return listing;
}

VaultCheckReport VaultCheck::check() {
    VaultCheckReport report;
    const LoadedIndex loaded = loadIndex(backend_, crypto_, key_);
    report.index = !loaded.sealed ? VaultCheckReport::Index::kAbsent
                   : loaded.index ? VaultCheckReport::Index::kOpened
                                  : VaultCheckReport::Index::kNotOpenable;
    if (loaded.index) {
        const std::size_t files = loaded.index->files().size();
        std::uint64_t bytesRead = 0;
        const std::function<void(std::uint64_t)> tell = [&](std::uint64_t read) {
            bytesRead += read;
            if (progress_ && !progress_(report.files, files, bytesRead)) throw CheckInterrupted();
        };
        for (const auto& [path, entry] : loaded.index->files()) {
            tell(0);
            const auto opened = backend_.openIfPresent(blobName(entry.uuid));
            ++report.files;
            if (!opened) {
                report.missingBlobs.emplace_back(path);
                continue;
            }
            ReportingReader reader(*opened, tell);
            try {
                verifiedLength(reader, key_);
            } catch (const CheckInterrupted&) {
                throw;
            } catch (const std::exception&) {
                report.damagedBlobs.emplace_back(path);
            }
        }
        tell(0);
    }
    if (loaded.journalDamaged) report.damagedJournals.emplace_back(kJournalName);
    const auto listing = listItems();
    report.listed = listing.has_value();
    if (!listing) return report;
    for (const auto& item : listing->leftovers) report.leftovers.push_back(item.name);
    for (const auto& name : listing->asideJournals) report.damagedJournals.push_back(name);
    if (report.index == VaultCheckReport::Index::kNotOpenable) return report;
    const auto inUse = referencedBlobs(loaded);
    for (const auto& blob : listing->blobs) {
        if (!inUse.contains(blob.name)) report.unreferencedBlobs.push_back(blob.name);
    }
    return report;
}

VaultRepairReport VaultCheck::repair() {
    VaultRepairReport report;
    const LoadedIndex loaded = loadIndex(backend_, crypto_, key_);
    if (loaded.sealed && !loaded.index) {
        throw StorageError(
            "The vault index exists but does not open with this vault's key, so "
            "the repair leaves it as it is");
    }
    const auto listing = listItems();
    if (!listing)
        throw StorageError("The storage cannot list its files, so nothing can be repaired");

    VaultIndex index = loaded.index.value_or(VaultIndex());
    // Journals first: the names their records hold beat "/Recovered". Without an index, every
    // record of the live journal names a file that the index would have; otherwise only those
    // after a damaged one, as the others are in the index already.
    const IndexJournal reader(crypto_, key_);
    std::vector<JournalChanges> records;
    if (loaded.journal) addRecordsToRecover(reader, *loaded.journal, !loaded.sealed, records);
    for (const auto& name : listing->asideJournals) {
        addRecordsToRecover(reader, backend_.read(name), false, records);
    }
    std::unordered_set<std::string> listed;
    for (const auto& blob : listing->blobs) listed.insert(blob.name);
    report.recovered = vaultlayout::recoverNames(
        index, records, [&](const std::string& uuid) { return listed.contains(uuid); },
        vaultlayout::conflictLabel());
    auto inUse = referencedBlobs(loaded);
    for (const auto& [path, entry] : index.files()) inUse.insert(entry.uuid);
    for (const auto& blob : listing->blobs) {
        if (inUse.contains(blob.name)) continue;
        // Either format: a chunked blob is known by its header, so no entry needs to say so.
        const auto reader = backend_.openIfPresent(blobName(blob.name));
        if (!reader) continue;  // deleted since the listing
        std::uint64_t size = 0;
        try {
            size = verifiedLength(*reader, key_);
        } catch (const std::exception&) {
            report.notAdopted.push_back(blob.name);
            continue;
        }
        const std::string modified = formatIsoTimestamp(blob.modified);
        const std::string path =
            std::string(kRecoveredFolder) + "/" + modified.substr(0, 10) + " " + blob.name;
        index.ensureParents(path);
        index.putFile(path, FileEntry{blob.name, size, modified});
        report.adopted.push_back(path);
    }

    report.indexRebuilt = !loaded.sealed;
    if (report.indexRebuilt || !report.adopted.empty() || !report.recovered.empty() ||
        !listing->asideJournals.empty() || loaded.journalDamaged) {
        const VaultIndex::Lineage previous = index.lineage();
        index.startRevision(Uuid::random(crypto_), {&previous});
        const std::string text = VaultIndexCodec::encode(index);
        const Bytes sealed = crypto_.seal(text, key_);
        // Another device may have stored meanwhile: its index must not be written over.
        const auto indexLock = backend_.lockIndex();
        if (backend_.readIfPresent(kIndexName) != loaded.sealed ||
            backend_.readIfPresent(kJournalName) != loaded.journal) {
            throw StorageError(
                "The vault index changed while the repair ran; nothing was "
                "stored, run the repair again");
        }
        // The journal's changes are in the index just stored, so it goes; closed first, like
        // any journal whose index is replaced, so that a device that has the vault open does
        // not go on appending to it once readers skip it.
        std::optional<Bytes> journal = loaded.journal;
        JournalPosition end = loaded.journalEnd;
        vaultlayout::storeWholeIndex(backend_, IndexJournal(crypto_, key_), sealed,
                                     index.lineage().revision, previous.revision, journal, end,
                                     vaultlayout::JournalAfterStore::kRemove);
        // Read above, and their files are in the index now.
        for (const auto& name : listing->asideJournals) {
            backend_.remove(name);
            report.removedJournals.push_back(name);
        }
    }

    // Only leftovers of this program's own making that no write under way can still use.
    std::chrono::system_clock::time_point newest{};
    for (const auto* items : {&listing->blobs, &listing->leftovers}) {
        for (const auto& item : *items) newest = std::max(newest, item.modified);
    }
    for (const auto& item : listing->leftovers) {
        if (item.modified >= newest - vaultlayout::kSafetyAge) continue;
        backend_.remove(item.name);
        report.removedLeftovers.push_back(item.name);
    }
    return report;
}

}  // namespace quillvex
