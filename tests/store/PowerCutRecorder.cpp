/*
 * Turns file operations on a folder into a list of events and rebuilds from events the tree they
 * lead to. The recorder first notes whatever changed on disk without passing through it, then
 * performs the real operation, then records the event and applies it to its own model of the
 * folder. A FileTree keeps names and contents apart, joined by an inode number, so a replay can
 * lose or tear single events and still show which files and folders remain. The durability check
 * at the end tells from the flush events whether a given change is certain to survive a crash at a
 * given point.
 */
#include "PowerCutRecorder.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillvex::test {
namespace {

namespace fs = std::filesystem;

// A top-level name gives the empty string, which is also how `relative` writes the recorded folder
// itself, so flushes of that folder match top-level names.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A file that cannot be opened reads as empty; no error is raised.
Bytes contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FileEvent writeEvent(int inode, std::uint64_t offset, Bytes bytes) {
    FileEvent event(FileEvent::Kind::kWrite, {}, inode);
    event.offset = offset;
    event.bytes = std::move(bytes);
    return event;
}

}  // namespace

std::string FileEvent::describe() const {
    switch (kind) {
        case Kind::kCreate:
            return "create " + path;
        case Kind::kWrite:
            return "write " + std::to_string(bytes.size()) + " bytes to #" + std::to_string(inode);
        case Kind::kTruncate:
            return "truncate #" + std::to_string(inode);
        case Kind::kSyncData:
            return "flush data of #" + std::to_string(inode);
        case Kind::kRename:
            return "rename " + from + " to " + path;
        case Kind::kSyncFolder:
            return "flush folder '" + path + "'";
        case Kind::kRemove:
            return "remove " + path;
        case Kind::kMakeFolder:
            return "make folder " + path;
    }
    return "?";
}

// ------------------------------------------------------------ FileTree

void FileTree::apply(const FileEvent& event, Portion portion) {
    using Kind = FileEvent::Kind;
    // A lost event leaves the tree as it was, so later events must cope with names and inodes they
    // do not find.
    if (portion == Portion::kNone) return;
    switch (event.kind) {
        case Kind::kCreate:
            names_[event.path] = event.inode;
            // Indexing alone makes an empty entry, which `files` and `fingerprint` rely on when
            // they look up the content of a name with `at`.
            contents_[event.inode];
            break;
        case Kind::kWrite: {
            // A torn write: the file's length grew but only the first half of the bytes arrived;
            // the rest reads as zeros, as after a crash that persisted the length before the data.
            Bytes& content = contents_[event.inode];
            const std::size_t end = event.offset + event.bytes.size();
            // Only grows: a write inside the existing length keeps the bytes behind it. A torn
            // write of 10 bytes at offset 4 of a 4-byte file gives length 14, with new data in
            // bytes 4 to 8 and zeros in 9 to 13.
            if (content.size() < end) content.resize(end);
            const std::size_t count =
                portion == Portion::kTorn ? event.bytes.size() / 2 : event.bytes.size();
            std::copy_n(event.bytes.begin(), count,
                        content.begin() + static_cast<long>(event.offset));
            break;
        }
        case Kind::kTruncate:
            contents_[event.inode].clear();
            break;
        case Kind::kRename: {
            // An existing target simply changes inode; the replaced content stays in `contents_`,
            // but this name no longer leads to it.
            names_[event.path] = event.inode;
            contents_[event.inode];  // its creation may be lost while the rename was kept
            const auto old = names_.find(event.from);
            // In a replay with lost events the old name may be missing or belong to another file,
            // so it is erased only while it still refers to the renamed inode.
            if (old != names_.end() && old->second == event.inode) names_.erase(old);
            break;
        }
        case Kind::kRemove:
            // A negative inode marks the removal of a folder, as folders have no inode here.
            if (event.inode < 0) {
                folders_.erase(event.path);
            } else if (const auto it = names_.find(event.path);
                       it != names_.end() && it->second == event.inode) {
                names_.erase(it);
            }
            break;
        case Kind::kMakeFolder:
            folders_.insert(event.path);
            break;
        // Flushes change nothing in the tree; they only matter to `isFlushedBefore`.
        case Kind::kSyncData:
        case Kind::kSyncFolder:
            break;
    }
}

// Walks up the parents: for "data/a/b" it needs "data/a" and then "data" in `folders_`. If the
// creation of a folder was lost, whatever lies under it stays out of the results, even though its
// own events were applied.
bool FileTree::reachable(const std::string& path) const {
    for (std::string folder = parentOf(path); !folder.empty(); folder = parentOf(folder)) {
        if (!folders_.contains(folder)) return false;
    }
    return true;
}

std::map<std::string, Bytes> FileTree::files() const {
    std::map<std::string, Bytes> files;
    for (const auto& [path, inode] : names_) {
        if (reachable(path)) files.emplace(path, contents_.at(inode));
    }
    return files;
}

std::vector<std::string> FileTree::folders() const {
    std::vector<std::string> folders;
    for (const auto& folder : folders_) {  // ordered: a parent sorts before its children
        if (reachable(folder)) folders.push_back(folder);
    }
    return folders;
}

// Covers only what can be reached, and leaves inode numbers out, so two replays that end in the
// same visible folders, names and contents get the same value.
std::uint64_t FileTree::fingerprint() const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const auto mix = [&](const auto& bytes) {
        for (const auto byte : bytes)
            hash = (hash ^ static_cast<std::uint8_t>(byte)) * 1099511628211ull;
        hash = (hash ^ 0xff) * 1099511628211ull;  // a separator no single byte run can fake
    };
    for (const auto& folder : folders()) mix(folder);
    for (const auto& [path, inode] : names_) {
        if (!reachable(path)) continue;
        const Bytes& content = contents_.at(inode);
        mix(path);
        mix(std::to_string(content.size()));
        mix(content);
    }
    return hash;
}

void FileTree::materialise(const fs::path& root) const {
    // `create_directory` makes one level at a time, so this depends on parents coming first;
    // `root` itself must already exist.
    for (const auto& folder : folders()) fs::create_directory(root / folder);
    for (const auto& [path, content] : files()) {
        std::ofstream out(root / path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()),
                  static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
}

std::optional<int> FileTree::inodeOf(const std::string& path) const {
    const auto it = names_.find(path);
    return it == names_.end() ? std::nullopt : std::optional<int>(it->second);
}

std::uint64_t FileTree::sizeOf(int inode) const {
    const auto it = contents_.find(inode);
    return it == contents_.end() ? 0 : it->second.size();
}

// ------------------------------------------------------------ RecordingFileOperations

RecordingFileOperations::RecordingFileOperations(fs::path root) : root_(root.lexically_normal()) {
    // The model starts with no files or folders, so anything already present would be recorded as
    // if it had been made during the run.
    if (!fs::is_empty(root_)) throw std::logic_error("the recorded folder must start empty");
}

std::string RecordingFileOperations::relative(const fs::path& path) const {
    const std::string relative = path.lexically_normal().lexically_relative(root_).generic_string();
    if (relative.empty() || relative.starts_with("..")) {
        throw std::logic_error("outside the recorded folder: " + path.string());
    }
    return relative == "." ? std::string() : relative;
}

void RecordingFileOperations::record(FileEvent event) {
    // Applied first because the next line moves the event away. This keeps `latest_` equal to the
    // full replay of `events_`.
    latest_.apply(event);
    events_.push_back(std::move(event));
}

// Compares the disk with `latest_` and records the difference; the caller must hold `mutex_`. It
// has to run before the real operation: run afterwards, it would take a file just made by
// `createNew` for a foreign one and record its creation twice. A rename made elsewhere shows up as
// a new file and a removal.
void RecordingFileOperations::recordChangesMadeElsewhere() {
    std::set<std::string> folders;
    std::map<std::string, Bytes> files;
    for (const auto& item : fs::recursive_directory_iterator(root_)) {
        const std::string path = relative(item.path());
        if (item.is_directory()) {
            folders.insert(path);
        } else if (item.is_regular_file()) {
            files.emplace(path, contentOf(item.path()));
        }
    }
    const auto known = latest_.files();
    const auto knownFolders = latest_.folders();
    using Kind = FileEvent::Kind;
    for (const auto& folder : folders) {
        // The search needs sorted input, which `folders` gives because it walks an ordered set.
        if (!std::binary_search(knownFolders.begin(), knownFolders.end(), folder)) {
            record({Kind::kMakeFolder, folder});
        }
    }
    for (const auto& [path, content] : files) {
        const auto it = known.find(path);
        if (it != known.end() && it->second == content) continue;
        int inode = 0;
        if (it == known.end()) {
            inode = nextInode_++;
            record({Kind::kCreate, path, inode});
        } else {
            // The inode is kept, so a descriptor open on this file still refers to the right
            // content; the change becomes a truncation and one write of the whole content.
            inode = *latest_.inodeOf(path);
            record({Kind::kTruncate, path, inode});
        }
        record(writeEvent(inode, 0, content));
    }
    // `known` is a copy, so recording removals does not disturb the loop. Files go before folders.
    for (const auto& [path, content] : known) {
        if (!files.contains(path)) record({Kind::kRemove, path, *latest_.inodeOf(path)});
    }
    // Backwards, so that "a/b" is removed before "a".
    for (auto it = knownFolders.rbegin(); it != knownFolders.rend(); ++it) {
        if (!folders.contains(*it)) record({Kind::kRemove, *it});
    }
}

int RecordingFileOperations::createNew(const fs::path& path, AtomicFileMode mode) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    const int fd = systemFileOperations().createNew(path, mode);
    if (fd < 0) return fd;
    const int inode = nextInode_++;
    record({FileEvent::Kind::kCreate, relative(path), inode});
    open_[fd] = {inode, 0};
    return fd;
}

int RecordingFileOperations::openToAppend(const fs::path& path) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    const int fd = systemFileOperations().openToAppend(path);
    if (fd < 0) return fd;
    // The name must be known by now, so the file has to exist before the call; otherwise `value`
    // throws.
    const int inode = latest_.inodeOf(relative(path)).value();
    // Appended bytes land at the end, so the position starts at the current size.
    open_[fd] = {inode, latest_.sizeOf(inode)};
    return fd;
}

long RecordingFileOperations::write(int fd, const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    const long written = systemFileOperations().write(fd, data, size);
    // Failed and empty writes leave no event. After a short write, say 60 of 100 bytes, the event
    // holds those 60 and the position moves by 60.
    if (written <= 0) return written;
    OpenFile& file = open_.at(fd);
    record(writeEvent(file.inode, file.position, Bytes(data, data + written)));
    file.position += static_cast<std::uint64_t>(written);
    return written;
}

long RecordingFileOperations::writeAt(int fd, std::uint64_t offset, const std::uint8_t* data,
                                      std::size_t size) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    const long written = systemFileOperations().writeAt(fd, offset, data, size);
    if (written <= 0) return written;
    // The position used by `write` is not moved.
    record(writeEvent(open_.at(fd).inode, offset, Bytes(data, data + written)));
    return written;
}

void RecordingFileOperations::syncData(int fd) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    systemFileOperations().syncData(fd);
    record({FileEvent::Kind::kSyncData, {}, open_.at(fd).inode});
}

int RecordingFileOperations::close(int fd) {
    std::lock_guard lock(mutex_);
    // The system may give the same number to the next file opened, so the entry is dropped and the
    // descriptor closed under one lock.
    open_.erase(fd);
    return systemFileOperations().close(fd);
}

void RecordingFileOperations::rename(const fs::path& from, const fs::path& to) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    // `from` must name a file the model knows; a folder has no inode.
    const auto inode = latest_.inodeOf(relative(from));
    systemFileOperations().rename(from, to);
    FileEvent event(FileEvent::Kind::kRename, relative(to), inode.value());
    event.from = relative(from);
    record(std::move(event));
}

void RecordingFileOperations::syncFolder(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    systemFileOperations().syncFolder(folder);
    record({FileEvent::Kind::kSyncFolder, relative(folder)});
}

bool RecordingFileOperations::remove(const fs::path& path, std::error_code& error) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    const std::string name = relative(path);
    const auto inode = latest_.inodeOf(name);
    const bool removed = systemFileOperations().remove(path, error);
    // No inode in the model means the path was a folder, recorded as -1.
    if (removed) record({FileEvent::Kind::kRemove, name, inode.value_or(-1)});
    return removed;
}

void RecordingFileOperations::createFolders(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    std::vector<fs::path> missing;
    // Collected before the call, while it can still be seen which levels are absent. With only
    // "data" present, "data/a/b" collects "data/a/b" and "data/a", recorded in reverse so the
    // parent comes first.
    for (fs::path path = folder.lexically_normal(); !fs::exists(path); path = path.parent_path()) {
        missing.push_back(path);
    }
    systemFileOperations().createFolders(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        record({FileEvent::Kind::kMakeFolder, relative(*it)});
    }
}

std::size_t RecordingFileOperations::checkpoint() {
    std::lock_guard lock(mutex_);
    recordChangesMadeElsewhere();
    // The count marks a position in the list: events below it came before this call, including
    // changes just found on disk.
    return events_.size();
}

std::vector<FileEvent> RecordingFileOperations::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// ------------------------------------------------------------ durability

bool isFlushedBefore(const std::vector<FileEvent>& events, std::size_t index, std::size_t crashAt) {
    using Kind = FileEvent::Kind;
    const FileEvent& event = events[index];
    if (!event.changesTree()) return true;
    const bool dataEvent = event.kind == Kind::kWrite || event.kind == Kind::kTruncate;
    // Only flushes after the event and before the crash count. A write at index 3 flushed at index
    // 5 is certain for `crashAt` 6 but not for 5. `crashAt` must not exceed the number of events.
    for (std::size_t later = index + 1; later < crashAt; ++later) {
        const FileEvent& flush = events[later];
        if (dataEvent && flush.kind == Kind::kSyncData && flush.inode == event.inode) return true;
        // A name (created, renamed, removed) is certain once its folder was flushed; a rename
        // between folders would need both, and the writers never do one.
        if (!dataEvent && flush.kind == Kind::kSyncFolder && flush.path == parentOf(event.path) &&
            (event.kind != Kind::kRename || parentOf(event.from) == flush.path)) {
            return true;
        }
    }
    return false;
}

}  // namespace quillvex::test
