/*
 * Turns index changes into sealed, chained journal records and reads them back. Writing goes from
 * JournalChanges through JSON to seal(), which frames the record and advances the caller's
 * JournalPosition; that position is the only state carried from one record to the next. read()
 * checks the same chain from a given position and stops at the first record that breaks it, and
 * readPastDamage() takes up from there to collect what still opens. start() has to come first and
 * close() last for a journal to be readable.
 */
#include "store/index/IndexJournal.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "crypto/Hex.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kLengthBytes = 4;
// A record holds the paths of one group of changes; anything larger is damage, not a record.
constexpr std::size_t kLargestRecord = std::size_t{64} << 20;

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    appendHex(text, bytes);
    return text;
}

// Missing optional fields are left out rather than written as null, because entryFrom() would
// throw on a null where it expects text.
Json entryJson(const FileEntry& entry) {
    Json json{{"uuid", entry.uuid}, {"size", entry.size}};
    if (entry.lastModified) json["lastModified"] = *entry.lastModified;
    if (entry.writer) json["writer"] = *entry.writer;
    return json;
}

/// Throws on anything but an entry of the shape the index holds.
FileEntry entryFrom(const Json& json) {
    FileEntry entry;
    entry.uuid = json.at("uuid").get<std::string>();
    // The uuid becomes part of a blob's name, so a record with any other text here is rejected as
    // a whole.
    if (!Uuid::isCanonical(entry.uuid)) throw std::runtime_error("invalid uuid");
    entry.size = json.at("size").get<std::uint64_t>();
    if (const auto it = json.find("lastModified"); it != json.end()) {
        entry.lastModified = it->get<std::string>();
    }
    if (const auto it = json.find("writer"); it != json.end())
        entry.writer = it->get<std::string>();
    return entry;
}

// Each file is a pair of path and state, so ["a/b.txt", null] stands for a deletion. The "files"
// and "directories" lists are required and their absence throws; "removed" is optional, and so are
// both lists within it.
JournalChanges changesFrom(const Json& record) {
    JournalChanges changes;
    for (const Json& file : record.at("files")) {
        const Json& state = file.at(1);
        changes.files.emplace_back(
            file.at(0).get<std::string>(),
            state.is_null() ? std::nullopt : std::optional<FileEntry>(entryFrom(state)));
    }
    for (const Json& directory : record.at("directories")) {
        changes.directories.emplace_back(directory.at(0).get<std::string>(),
                                         directory.at(1).get<bool>());
    }
    if (const auto removed = record.find("removed"); removed != record.end()) {
        for (const Json& fields : removed->value("files", Json::array())) {
            changes.removed.readFile(fields.get<std::vector<std::string>>());
        }
        for (const Json& fields : removed->value("folders", Json::array())) {
            changes.removed.readFolder(fields.get<std::vector<std::string>>());
        }
    }
    return changes;
}

/// The text every record starts with: where it goes in its journal.
Json header(const JournalPosition& position) {
    // The number is that of the record about to be written. The first record has n 0 and an empty
    // "prev", as no seal comes before it.
    return Json{{"base", position.base}, {"n", position.next}, {"prev", hex(position.lastSeal)}};
}

}  // namespace

// Only the paths are taken from the log; their state is looked up in the index as it is now, so
// this must run after the changes were made. The removals are left empty here.
JournalChanges JournalChanges::of(const IndexChangeLog& log, const VaultIndex& index) {
    JournalChanges changes;
    for (const auto& [path, before] : log.files) {
        const FileEntry* now = index.findFile(path);
        changes.files.emplace_back(path, now ? std::optional<FileEntry>(*now) : std::nullopt);
    }
    for (const auto& [path, before] : log.directories) {
        changes.directories.emplace_back(path, index.isListedDirectory(path));
    }
    return changes;
}

// A record holds the state its paths have afterwards, so records must be applied in journal order
// for the later of two naming one path to win.
void JournalChanges::applyTo(VaultIndex& index) const {
    for (const auto& [path, entry] : files) {
        if (entry) {
            index.putFile(path, *entry);
        } else {
            index.takeFile(path);
        }
    }
    for (const auto& [path, listed] : directories) {
        if (listed) {
            index.addDirectory(path);
        } else {
            index.removeDirectory(path);
        }
    }
    index.removals().add(removed);
}

// Discards whatever the position held. The record has number 0 and no changes; it only ties the
// journal to its base, and read() does not return it among the records.
Bytes IndexJournal::start(const std::string& base, JournalPosition& position) const {
    position = JournalPosition{};
    position.base = base;
    return record({}, position);
}

Bytes IndexJournal::record(const JournalChanges& changes, JournalPosition& position) const {
    // Readers stop at the closing record, so a record after it would be acknowledged and lost.
    if (position.closed()) throw std::logic_error("A record after the journal was closed");
    Json files = Json::array();
    for (const auto& [path, entry] : changes.files) {
        files.push_back(Json::array({path, entry ? entryJson(*entry) : Json()}));
    }
    Json directories = Json::array();
    for (const auto& [path, listed] : changes.directories) {
        directories.push_back(Json::array({path, listed}));
    }
    Json text = header(position);
    text["files"] = std::move(files);
    text["directories"] = std::move(directories);
    // This inner list of removed files hides the outer one, which has already been moved into the
    // text.
    if (!changes.removed.empty()) {
        Json files = Json::array();
        for (const auto& [key, removal] : changes.removed.files()) {
            files.push_back(RemovalHistory::fileFields(key, removal));
        }
        Json folders = Json::array();
        for (const auto& [path, removal] : changes.removed.folders()) {
            folders.push_back(RemovalHistory::folderFields(path, removal));
        }
        text["removed"] = Json{{"files", std::move(files)}, {"folders", std::move(folders)}};
    }
    return seal(text.dump(), position);
}

// A closing record numbered 0 or without a revision would be rejected by read(), so neither is
// written. Setting the replacement afterwards is what makes later calls of record() and close()
// throw.
Bytes IndexJournal::close(const std::string& replacement, JournalPosition& position) const {
    if (replacement.empty() || position.closed() || position.next == 0) {
        throw std::logic_error("Only an open, started journal can be closed");
    }
    Json text = header(position);
    text["replacement"] = replacement;
    Bytes closing = seal(text.dump(), position);
    position.replacement = replacement;
    return closing;
}

// The length goes highest byte first: 300 sealed bytes are framed as 0, 0, 1, 44. The position
// advances before the caller has stored the result, so if the append fails the position must not
// be used further: the next record would name a seal that is not in the journal.
Bytes IndexJournal::seal(const std::string& text, JournalPosition& position) const {
    const Bytes sealed = crypto_.seal(text, key_);
    Bytes framed(kLengthBytes);
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
        framed[i] = static_cast<std::uint8_t>(sealed.size() >> (8 * (kLengthBytes - 1 - i)));
    }
    framed.insert(framed.end(), sealed.begin(), sealed.end());
    position.lastSeal.assign(sealed.begin(), sealed.begin() + kSealPrefix);
    position.length += framed.size();
    ++position.next;
    return framed;
}

IndexJournal::PastDamage IndexJournal::readPastDamage(std::span<const std::uint8_t> journal,
                                                      const JournalPosition& end) const {
    PastDamage past;
    // The lowest number the next record may have. If record 4 is damaged and end.next is 4,
    // records 5 and 6 are both taken: 5 raises this to 6, and a second 5 would then be refused.
    std::uint64_t lastNumber = end.next;
    // When not even the first record opened, the first that does tells the journal's base.
    std::string base = end.base;
    for (std::size_t at = end.length; at < journal.size();) {
        const auto rest = journal.subspan(at);
        if (rest.size() < kLengthBytes) break;  // cut short
        std::size_t length = 0;
        for (std::size_t i = 0; i < kLengthBytes; ++i) length = (length << 8) | rest[i];
        if (length < kSealPrefix || length > kLargestRecord) {
            past.whole = false;  // no telling where the next record starts
            break;
        }
        if (rest.size() - kLengthBytes < length) break;  // cut short
        // Steps over the record before trying to open it, so that one which fails is skipped by
        // its length and the loop still moves on.
        at += kLengthBytes + length;
        try {
            const Bytes plain = crypto_.open(rest.subspan(kLengthBytes, length), key_);
            const Json record = Json::parse(
                std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
            const auto n = record.at("n").get<std::uint64_t>();
            if (record.contains("replacement")) break;  // nothing follows a closing record
            if (base.empty() && end.next == 0) base = record.at("base").get<std::string>();
            if (record.at("base").get<std::string>() != base || n < lastNumber) {
                past.whole = false;  // not of this journal, or out of order
                continue;
            }
            lastNumber = n + 1;
            // Unlike read(), this does not compare "prev", since the chain is already broken at
            // the damage.
            past.records.push_back(changesFrom(record));
        } catch (const std::exception&) {
            past.whole = false;  // a whole record that does not open: its changes are unknown
        }
    }
    return past;
}

IndexJournal::Contents IndexJournal::read(std::span<const std::uint8_t> journal,
                                          const JournalPosition& from) const {
    // The end moves forward only past records that count, so on every break it still marks the
    // last good one.
    Contents contents{from, {}, false};
    JournalPosition& at = contents.end;
    while (!at.closed() && at.length < journal.size()) {
        const auto rest = journal.subspan(at.length);
        std::size_t length = 0;
        if (rest.size() < kLengthBytes) break;
        for (std::size_t i = 0; i < kLengthBytes; ++i) length = (length << 8) | rest[i];
        // A bad length and a record cut short both end the reading here; readPastDamage() tells
        // them apart.
        if (length < kSealPrefix || length > kLargestRecord ||
            rest.size() - kLengthBytes < length) {
            break;
        }
        const auto sealed = rest.subspan(kLengthBytes, length);
        try {
            const Bytes plain = crypto_.open(sealed, key_);
            const Json record = Json::parse(
                std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
            // With three records read, only number 3 with the same base and the seal prefix of
            // record 2 is accepted next.
            const auto n = record.at("n").get<std::uint64_t>();
            const auto base = record.at("base").get<std::string>();
            // The first record sets the base; every later one must follow the one before it.
            if (n != at.next || (n > 0 && base != at.base) ||
                record.at("prev").get<std::string>() != hex(at.lastSeal)) {
                break;
            }
            const auto replacement = record.find("replacement");
            const bool closing = replacement != record.end();
            JournalChanges changes;
            if (closing) {
                // Only a started journal is closed, and only for a named revision.
                if (n == 0 || replacement->get<std::string>().empty()) break;
            } else {
                // Decoded before the position moves: malformed changes throw while the end still
                // lies before this record.
                changes = changesFrom(record);
            }
            if (n == 0) at.base = base;
            at.next = n + 1;
            at.lastSeal.assign(sealed.begin(), sealed.begin() + kSealPrefix);
            at.length += kLengthBytes + length;
            if (closing) {
                at.replacement = replacement->get<std::string>();
            } else if (n > 0) {
                contents.records.push_back(std::move(changes));
            }
        } catch (const std::exception&) {
            break;  // does not open, or not a record: the end of what counts
        }
    }
    contents.damagedTail = at.length < journal.size();
    return contents;
}

}  // namespace quillvex
