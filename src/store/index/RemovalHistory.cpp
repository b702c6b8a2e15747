/*
 * Keeps two maps of removals, files by path and content uuid and folders by path, so that
 * histories can be compared and merged by time. Removals noted directly, read from stored fields
 * or taken from another history all go through keepNewer, so a key ends up with its newest removal
 * whatever the order of arrival. The "since" queries look the same key up in two histories and
 * compare the results through newerThanIn.
 */
#include "store/index/RemovalHistory.h"

#include <optional>

#include "store/index/IsoTimestamp.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

// try_emplace is given a copy of the removal and changes nothing when the key is present, so the
// original is still intact for the second step. On equal times the held removal stays.
template <class Map, class Key>
void keepNewer(Map& map, Key key, RemovalHistory::Removal removal) {
    const auto [it, fresh] = map.try_emplace(std::move(key), removal);
    if (!fresh && it->second.at < removal.at) it->second = std::move(removal);
}

// The comparison is strict: a removal that both histories carry has the same time in each and does
// not count as newer.
bool newerThanIn(const RemovalHistory::Removal* mine, const RemovalHistory::Removal* older) {
    return mine != nullptr && (older == nullptr || older->at < mine->at);
}

// An entry goes only when time and writer both match, so a newer removal that has since taken its
// place stays.
template <class Map>
void forgetFrom(Map& map, const Map& added) {
    for (const auto& [key, removal] : added) {
        const auto it = map.find(key);
        if (it != map.end() && it->second == removal) map.erase(it);
    }
}

std::optional<RemovalHistory::Removal> removalOf(std::string_view time, std::string writer) {
    const auto at = parseIsoTimestamp(time);
    if (!at) return std::nullopt;
    return RemovalHistory::Removal{*at, std::move(writer)};
}

template <class Map>
void dropFrom(Map& map, RemovalHistory::Clock::time_point cutoff) {
    std::erase_if(map, [&](const auto& item) { return item.second.at < cutoff; });
}

}  // namespace

RemovalHistory::Removal RemovalHistory::now(std::string writer) {
    // The clock may tick finer than microseconds. Cutting the time here keeps a removal equal to
    // itself after a round trip through its stored form, and forget relies on that equality.
    return {std::chrono::floor<std::chrono::microseconds>(Clock::now()), std::move(writer)};
}

void RemovalHistory::noteFile(std::string path, std::string uuid, Removal removal) {
    keepNewer(files_, FileKey{std::move(path), std::move(uuid)}, std::move(removal));
}

void RemovalHistory::noteFolder(std::string path, Removal removal) {
    keepNewer(folders_, std::move(path), std::move(removal));
}

const RemovalHistory::Removal* RemovalHistory::file(std::string_view path,
                                                    std::string_view uuid) const {
    // The pair key owns its strings, so this lookup copies both arguments; folders_ has a
    // transparent comparator and is searched by the view itself.
    const auto it = files_.find(FileKey{path, uuid});
    return it == files_.end() ? nullptr : &it->second;
}

const RemovalHistory::Removal* RemovalHistory::folder(std::string_view path) const {
    const auto it = folders_.find(path);
    return it == folders_.end() ? nullptr : &it->second;
}

bool RemovalHistory::removedFileSince(const RemovalHistory& older, std::string_view path,
                                      std::string_view uuid) const {
    return newerThanIn(file(path, uuid), older.file(path, uuid));
}

bool RemovalHistory::removedFolderSince(const RemovalHistory& older, std::string_view path) const {
    return newerThanIn(folder(path), older.folder(path));
}

void RemovalHistory::add(const RemovalHistory& other) {
    for (const auto& [key, removal] : other.files_) keepNewer(files_, key, removal);
    for (const auto& [path, removal] : other.folders_) keepNewer(folders_, path, removal);
}

void RemovalHistory::forget(const RemovalHistory& added) {
    forgetFrom(files_, added.files_);
    forgetFrom(folders_, added.folders_);
}

std::vector<std::string> RemovalHistory::fileFields(const FileKey& key, const Removal& removal) {
    return {key.first, key.second, formatIsoTimestamp(removal.at), removal.writer};
}

std::vector<std::string> RemovalHistory::folderFields(const std::string& path,
                                                      const Removal& removal) {
    return {path, formatIsoTimestamp(removal.at), removal.writer};
}

void RemovalHistory::readFile(std::vector<std::string> fields) {
    // Three fields are enough, the writer then being empty, and fields past the fourth are
    // ignored.
    if (fields.size() < 3 || !Uuid::isCanonical(fields[1])) return;
    auto removal = removalOf(fields[2], fields.size() > 3 ? std::move(fields[3]) : std::string());
    if (removal) noteFile(std::move(fields[0]), std::move(fields[1]), std::move(*removal));
}

void RemovalHistory::readFolder(std::vector<std::string> fields) {
    if (fields.size() < 2) return;
    auto removal = removalOf(fields[1], fields.size() > 2 ? std::move(fields[2]) : std::string());
    if (removal) noteFolder(std::move(fields[0]), std::move(*removal));
}

// A removal made exactly at the cutoff stays.
void RemovalHistory::dropBefore(Clock::time_point cutoff) {
    dropFrom(files_, cutoff);
    dropFrom(folders_, cutoff);
}

}  // namespace quillvex
