#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/Bytes.h"
#include "platform/FileOperations.h"

namespace quillvex::test {

/// One change to a folder tree, as the file system saw it. Paths are relative to the recorded
/// root ("" is the root itself); files are told apart by inode number so that a rename or a
/// delete means the same file however the operations around it were persisted.
struct FileEvent {
    enum class Kind {
        kCreate,
        kWrite,
        kTruncate,
        kSyncData,
        kRename,
        kSyncFolder,
        kRemove,
        kMakeFolder
    };
    FileEvent(Kind kind, std::string path, int inode = -1)
        : kind(kind), path(std::move(path)), inode(inode) {}

    Kind kind;
    std::string path;          // the file or folder; for kRename the new name
    int inode;                 // every file event; -1 for folders
    std::string from;          // kRename: the old name
    std::uint64_t offset = 0;  // kWrite
    Bytes bytes;               // kWrite

    /// Whether the event changes the tree (flushes only decide what else survives).
    bool changesTree() const { return kind != Kind::kSyncData && kind != Kind::kSyncFolder; }
    std::string describe() const;
};

/// How much of an event a crash state holds.
enum class Portion { kNone, kTorn, kWhole };

/// Folders, names and file contents: the state of a recorded root at some moment.
class FileTree {
  public:
    /// Applies `event`; a torn write stores only the first half of its bytes.
    void apply(const FileEvent& event, Portion portion = Portion::kWhole);

    /// The reachable files (their folders exist) by relative path, with their bytes.
    std::map<std::string, Bytes> files() const;
    /// The reachable folders, parents before children, without the root.
    std::vector<std::string> folders() const;
    std::uint64_t fingerprint() const;
    /// Writes the tree into the empty folder `root`.
    void materialise(const std::filesystem::path& root) const;
    std::optional<int> inodeOf(const std::string& path) const;
    std::uint64_t sizeOf(int inode) const;

  private:
    bool reachable(const std::string& path) const;

    std::set<std::string> folders_;
    std::map<std::string, int> names_;
    std::map<int, Bytes> contents_;
};

/// Does every file operation on the real file system and records it as FileEvents.
///
/// Changes to the root that do not come through these operations (a writer that bypassed
/// them) are found by comparing the root with the recorded tree before each operation and at
/// each checkpoint; they are recorded as never flushed, which is all such a writer can promise.
class RecordingFileOperations final : public FileOperations {
  public:
    /// Records the changes below `root`, an empty folder.
    explicit RecordingFileOperations(std::filesystem::path root);

    int createNew(const std::filesystem::path& path, AtomicFileMode mode) override;
    int openToAppend(const std::filesystem::path& path) override;
    long write(int fd, const std::uint8_t* data, std::size_t size) override;
    long writeAt(int fd, std::uint64_t offset, const std::uint8_t* data, std::size_t size) override;
    void syncData(int fd) override;
    int close(int fd) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void syncFolder(const std::filesystem::path& folder) override;
    bool remove(const std::filesystem::path& path, std::error_code& error) override;
    void createFolders(const std::filesystem::path& folder) override;

    /// Records what changed behind the operations' back and returns the number of events so
    /// far: a crash at that count is a crash right here.
    std::size_t checkpoint();
    /// The events so far.
    std::vector<FileEvent> events() const;

  private:
    std::string relative(const std::filesystem::path& path) const;
    void record(FileEvent event);
    void recordChangesMadeElsewhere();

    struct OpenFile {
        int inode;
        std::uint64_t position;
    };

    std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::vector<FileEvent> events_;
    FileTree latest_;  // every event applied: what the root holds now
    std::map<int, OpenFile> open_;
    int nextInode_ = 1;
};

/// Whether event `index` of `events` is certain to survive a crash after the first `crashAt`
/// events: its data was flushed (data events) or its folder was (name events) since.
bool isFlushedBefore(const std::vector<FileEvent>& events, std::size_t index, std::size_t crashAt);

}  // namespace quillvex::test
