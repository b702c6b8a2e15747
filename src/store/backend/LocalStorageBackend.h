#pragma once

#include <filesystem>

#include "platform/FileOperations.h"
#include "store/backend/StorageBackend.h"

namespace quillvex {

/// A vault kept in a folder of the local file system. Every write and copy goes through a
/// temporary file beside its target that is flushed and renamed over it, so a crash leaves
/// either the old or the new item, never a torn one. A created item has a name nothing
/// refers to yet, so it is written in place and its folder is flushed once for many.
///
/// Every change goes through `files` (the operating system's unless a test records them),
/// which must outlive the backend; reads use the file system directly.
class LocalStorageBackend : public StorageBackend {
  public:
    explicit LocalStorageBackend(std::filesystem::path vaultFolder,
                                 FileOperations& files = systemFileOperations());

    const std::filesystem::path& vaultFolder() const { return vaultFolder_; }

    /// Creates "data" (with missing ancestors) and deletes the temporary files that a crashed
    /// store of the index or the journal left in the vault root. Those in "data" are the
    /// orphan collection's.
    void prepare() override;
    /// An exclusive flock on the vault folder: it covers the stores of every process of this
    /// machine, and the system drops it when a process dies.
    std::unique_ptr<IndexLock> lockIndex() override;
    bool exists(const std::string& relativePath) override;
    /// Throws StorageError("File not found: " + relativePath) when the item is absent.
    Bytes read(const std::string& relativePath) override;
    std::optional<Bytes> readIfPresent(const std::string& relativePath) override;
    void write(const std::string& relativePath, std::span<const std::uint8_t> bytes) override;
    void create(const std::string& relativePath, std::span<const std::uint8_t> bytes) override;
    /// Written in place under its name, like create.
    std::unique_ptr<BlobWriter> createStreaming(const std::string& relativePath) override;
    std::unique_ptr<BlobReader> openIfPresent(const std::string& relativePath) override;
    bool appendsInPlace() const override { return true; }
    /// Appends in place and flushes the file's data (fdatasync), not its folder.
    void append(const std::string& relativePath, std::span<const std::uint8_t> bytes) override;
    void flushFolder(const std::string& folder) override;
    void remove(const std::string& relativePath) override;
    /// Throws StorageError("Source file not found: " + sourcePath) when the source is absent.
    void copy(const std::string& sourcePath, const std::string& targetPath) override;
    /// The vault folder itself: its volume is where the vault's bytes go.
    std::optional<std::filesystem::path> diskSpaceLocation() const override;
    /// Regular files only; a missing folder lists as empty.
    std::optional<std::vector<StoredItem>> list(const std::string& folder) override;
    /// From the folder's entries alone: no item is looked at one by one.
    std::optional<std::vector<std::string>> listNames(const std::string& folder) override;
    /// One look at each named item.
    std::vector<StoredItem> itemsNamed(const std::string& folder,
                                       const std::vector<std::string>& names) override;
    /// The temporary file of a write that a crash interrupted.
    bool isLeftoverName(std::string_view name) const override;

  private:
    std::filesystem::path resolve(const std::string& relativePath) const;
    /// Creates the item's parent folders and runs `writer` on its path; errors name the item.
    template <class Writer>
    void writeItem(const std::string& relativePath, const Writer& writer);

    std::filesystem::path vaultFolder_;
    FileOperations& files_;
};

}  // namespace quillvex
