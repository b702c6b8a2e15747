#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/FileStream.h"
#include "store/fuse/FuseWriteBuffer.h"

namespace quillvex {

/// One open file of the drive (one file handle).
struct FuseOpenFile {
    // Serialises the handle's reads, writes and stores.
    std::mutex mutex;
    bool writable = false;
    // Written (or created, or cut) since the store last took its content.
    bool unsaved = false;
    // Created by this handle and not in the store yet: listed from here until it is.
    bool created = false;
    // Its path was removed or replaced: what it holds is stored nowhere.
    bool detached = false;
    // The content while it is written; none until the first change.
    std::unique_ptr<FuseWriteBuffer> content;

    // The stream of a reader, kept between reads so that a sequential reader does not open
    // the blob again for every piece. It holds the path's claim, so a change of the path
    // drops it first (FuseOpenFiles::beginChange).
    std::mutex readerMutex;
    std::optional<FileStream> reader;
};

/// The drive's open files by handle number, with the path each one names now (renames move
/// it). Lets a change of a path drop the readers that would hold it up, and lets listings and
/// attributes show files that are created or written but not in the store yet.
class FuseOpenFiles {
  public:
    std::uint64_t add(std::string path, std::shared_ptr<FuseOpenFile> file);
    std::shared_ptr<FuseOpenFile> find(std::uint64_t handle) const;
    void remove(std::uint64_t handle);
    std::string pathOf(std::uint64_t handle) const;

    /// The open files at `path`.
    std::vector<std::shared_ptr<FuseOpenFile>> at(std::string_view path) const;
    /// The open files at `path` or below it, with their handles.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<FuseOpenFile>>> within(
        std::string_view path) const;
    /// Names of the files created directly in `folder` and not stored yet.
    std::vector<std::string> createdIn(std::string_view folder) const;
    /// How many open files hold changes that the store has not taken.
    std::size_t unsavedCount() const;
    /// Follows a rename: files at `from` or below it now name the same place under `to`.
    void moveTree(std::string_view from, std::string_view to);

    /// Announces a change of `path` (and, `subtree`, everything below it): readers of it drop
    /// their streams now and keep none until endChange, so the change's claim is not held up
    /// by a handle that sits idle. Calls of one change must pair.
    void beginChange(std::string_view path, bool subtree);
    void endChange(std::string_view path, bool subtree);
    /// Whether a reader of `path` may keep its stream.
    bool mayKeepReader(std::string_view path) const;

    /// `path` equals `ancestor` or lies below it ("/ab" is not below "/a").
    static bool isSameOrBelow(std::string_view path, std::string_view ancestor);
    static std::string_view parentOf(std::string_view path);

  private:
    struct Entry {
        std::string path;
        std::shared_ptr<FuseOpenFile> file;
    };
    struct Change {
        std::string path;
        bool subtree;
    };
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Entry> files_;
    std::vector<Change> changes_;
};

/// A change announced to the open files for as long as it lives.
class FuseChange {
  public:
    FuseChange(FuseOpenFiles& files, std::string path, bool subtree)
        : files_(files), path_(std::move(path)), subtree_(subtree) {
        files_.beginChange(path_, subtree_);
    }
    ~FuseChange() { files_.endChange(path_, subtree_); }
    FuseChange(const FuseChange&) = delete;
    FuseChange& operator=(const FuseChange&) = delete;

  private:
    FuseOpenFiles& files_;
    std::string path_;
    bool subtree_;
};

}  // namespace quillvex
