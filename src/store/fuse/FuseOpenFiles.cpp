/*
 * Keeps the table of open handles, each with its file and the path it names now, and a list of
 * path changes under way. One mutex guards both, and lookups return shared pointers, so callers
 * can lock a file's own mutex after the table's lock is gone. A change runs beginChange, then the
 * store's work, then endChange; in between, mayKeepReader answers no for the paths concerned.
 */
#include "store/fuse/FuseOpenFiles.h"

#include <algorithm>

namespace quillvex {

// The root needs its own case: "/a" has 'a', not '/', at index 1, so the general test would reject
// it.
bool FuseOpenFiles::isSameOrBelow(std::string_view path, std::string_view ancestor) {
    if (ancestor == "/") return true;
    return path.starts_with(ancestor) &&
           (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

// "/a/b" gives "/a", while "/a" and "/" both give "/", so a walk upwards has to stop at "/".
std::string_view FuseOpenFiles::parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? "/" : path.substr(0, slash);
}

std::uint64_t FuseOpenFiles::add(std::string path, std::shared_ptr<FuseOpenFile> file) {
    std::lock_guard lock(mutex_);
    // Numbers only count up, so a handle that was removed finds nothing rather than someone else's
    // file.
    const auto handle = next_++;
    files_.emplace(handle, Entry{std::move(path), std::move(file)});
    return handle;
}

std::shared_ptr<FuseOpenFile> FuseOpenFiles::find(std::uint64_t handle) const {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(handle);
    return found == files_.end() ? nullptr : found->second.file;
}

void FuseOpenFiles::remove(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    files_.erase(handle);
}

std::string FuseOpenFiles::pathOf(std::uint64_t handle) const {
    std::lock_guard lock(mutex_);
    const auto found = files_.find(handle);
    return found == files_.end() ? std::string() : found->second.path;
}

std::vector<std::shared_ptr<FuseOpenFile>> FuseOpenFiles::at(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<FuseOpenFile>> found;
    for (const auto& [handle, entry] : files_) {
        if (entry.path == path) found.push_back(entry.file);
    }
    return found;
}

std::vector<std::pair<std::uint64_t, std::shared_ptr<FuseOpenFile>>> FuseOpenFiles::within(
    std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::uint64_t, std::shared_ptr<FuseOpenFile>>> found;
    for (const auto& [handle, entry] : files_) {
        if (isSameOrBelow(entry.path, path)) found.emplace_back(handle, entry.file);
    }
    return found;
}

std::vector<std::string> FuseOpenFiles::createdIn(std::string_view folder) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [handle, entry] : files_) {
        // `created` and `detached` change under the file's own mutex; a stale answer only
        // lists a file one listing too long or too short.
        if (!entry.file->created || entry.file->detached || parentOf(entry.path) != folder) {
            continue;
        }
        auto name = entry.path.substr(entry.path.rfind('/') + 1);
        // Several handles may carry the same path, yet a listing must show the name once.
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::size_t FuseOpenFiles::unsavedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        files_.begin(), files_.end(),
        [](const auto& item) { return item.second.file->unsaved && !item.second.file->detached; }));
}

void FuseOpenFiles::moveTree(std::string_view from, std::string_view to) {
    std::lock_guard lock(mutex_);
    for (auto& [handle, entry] : files_) {
        if (isSameOrBelow(entry.path, from)) {
            // Only the leading part is swapped: moving "/a" to "/b" turns "/a/c" into "/b/c", and
            // "/a" itself gets an empty rest.
            entry.path = std::string(to) + entry.path.substr(from.size());
        }
    }
}

void FuseOpenFiles::beginChange(std::string_view path, bool subtree) {
    // Readers are collected under the table's lock but dropped after it is released. A read holds
    // its readerMutex while mayKeepReader takes the table's lock, so taking the two in the
    // opposite order here could deadlock.
    std::vector<std::shared_ptr<FuseOpenFile>> readers;
    {
        std::lock_guard lock(mutex_);
        changes_.push_back(Change{std::string(path), subtree});
        for (const auto& [handle, entry] : files_) {
            if (subtree ? isSameOrBelow(entry.path, path) : entry.path == path) {
                readers.push_back(entry.file);
            }
        }
    }
    // A read under way finishes first; any stream opened after this point is not kept.
    for (const auto& file : readers) {
        std::lock_guard lock(file->readerMutex);
        file->reader.reset();
    }
}

void FuseOpenFiles::endChange(std::string_view path, bool subtree) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(changes_.begin(), changes_.end(), [&](const Change& change) {
        return change.path == path && change.subtree == subtree;
    });
    // One entry goes per call, so two overlapping changes of the same path keep readers away until
    // both have ended.
    if (found != changes_.end()) changes_.erase(found);
}

bool FuseOpenFiles::mayKeepReader(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return std::none_of(changes_.begin(), changes_.end(), [&](const Change& change) {
        return change.subtree ? isSameOrBelow(path, change.path) : change.path == path;
    });
}

}  // namespace quillvex
