#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "store/backend/StorageBackend.h"
#include "store/ftp/FtpClient.h"
#include "store/ftp/FtpPieceFolder.h"
#include "store/ftp/FtpSettings.h"

namespace quillvex {

class FtpTempFile;

/// A vault kept in a directory of an FTP server. Every operation opens its own connection,
/// walks to the vault directory (making missing directories on the way), does its work and
/// disconnects; nothing is cached, so operations of several threads run side by side.
/// Transfers go through temporary files in the local temporary folder, deleted when the
/// operation ends.
///
/// The index journal (IndexJournal::kName) is kept as the folder kJournalFolderName of
/// numbered pieces, one per append (FtpPieceFolder), so that appending a record costs the
/// same whatever the size of the vault.
///
/// The client's failures propagate as FtpError; a transfer that fails without one of the
/// client's texts raises StorageError ("Failed to download file from FTP: " + path, ...).
class FtpStorageBackend : public StorageBackend {
  public:
    static constexpr std::chrono::seconds kTimeout{30};

    explicit FtpStorageBackend(
        FtpSettings settings, std::chrono::seconds timeout = kTimeout,
        std::filesystem::path tempFolder = std::filesystem::temp_directory_path());

    /// Makes the vault directory and its "data" directory where they are missing.
    void prepare() override;
    /// The folder kIndexLockName in the vault directory, made with MKD, with a folder named
    /// after its holder inside. A lock whose holders stay the same for two time-outs (no store
    /// holds it that long) was left by a store that died: the waiting stores remove those
    /// holders' names and add their own, and only the one that then finds its name alone
    /// inside holds the lock. A server without MLSD shows no holders: there the lock folder
    /// alone is the lock, its holder's name is in the file kLeaseName inside, renewed like
    /// the folder names, and a lock whose lease stays the same for two time-outs is removed.
    /// The holder checks its name is still there before it stores (IndexLock::confirmHeld).
    std::unique_ptr<IndexLock> lockIndex() override;
    static constexpr const char* kIndexLockName = "metadata.json.enc.lock";
    static constexpr const char* kLeaseName = "lease";
    /// The folder in the vault directory that holds the index journal's pieces.
    static constexpr const char* kJournalFolderName = "metadata.journal";
    bool appendsInPlace() const override { return true; }
    /// The journal only: adds one piece.
    void append(const std::string& relativePath, std::span<const std::uint8_t> bytes) override;
    /// True when the server reports the item's size (an empty item counts), or that of its
    /// aside copy (FtpClient::asideName) when the item itself is absent.
    bool exists(const std::string& relativePath) override;
    /// Throws FtpError("Remote File " + name + " does not exist!") when the item is absent.
    Bytes read(const std::string& relativePath) override;
    /// An absent item is read from its aside copy, which an interrupted replace leaves.
    std::optional<Bytes> readIfPresent(const std::string& relativePath) override;
    /// Replaces the item only once all new bytes are on the server.
    void write(const std::string& relativePath, std::span<const std::uint8_t> bytes) override;
    /// The sealed bytes gather in a private temporary file (the tag at the front is known only
    /// at the end, so they cannot go out as they come) and are uploaded at finish.
    std::unique_ptr<BlobWriter> createStreaming(const std::string& relativePath) override;
    /// Downloaded into a private temporary file, which the reader reads from.
    std::unique_ptr<BlobReader> openIfPresent(const std::string& relativePath) override;
    /// A refused delete (an absent item) is not an error; failing to reach the folder is.
    void remove(const std::string& relativePath) override;
    /// Downloads the source, then uploads it as the target: two connections.
    void copy(const std::string& sourcePath, const std::string& targetPath) override;
    /// None: the server's free space cannot be asked over FTP, so the fixed quota applies.
    std::optional<std::filesystem::path> diskSpaceLocation() const override;
    /// From "MLSD"; none when the server does not offer it.
    std::optional<std::vector<StoredItem>> list(const std::string& folder) override;
    /// The partial file of an upload (name + ".part-" + 16 hexadecimal digits): one that broke
    /// off, by a crash or a lost connection, leaves it behind.
    bool isLeftoverName(std::string_view name) const override;

  private:
    struct Location {
        std::vector<std::string> folders;  ///< from the login directory to the item's folder
        std::string name;
    };

    Location locate(const std::string& relativePath) const;
    std::vector<std::string> foldersOf(const std::string& folder) const;
    FtpClient connect() const;
    static std::string holderPath(const std::string& holder);
    std::vector<std::string> lockFolders() const;
    /// How holdsAlone found the lock.
    enum class Hold { kNotHeld, kListedAlone, kMadeUnlisted };
    /// Adds the holder's name inside the lock folder: kListedAlone when it is then the only
    /// one; kMadeUnlisted, on a server that cannot list folders, when this store made the lock
    /// folder itself (its name is then kept in the lease file instead).
    Hold holdsAlone(const std::string& holder, bool madeLock);
    /// The lock's holder as seen now: whether `name` is listed in the lock folder, or, where
    /// it cannot be listed, whether the lease file holds it.
    bool holds(const std::string& name, bool listed);
    void releaseIndexLock(const std::string& holder, bool listed);
    /// The lease file's text: the holder's current name; empty when there is none.
    std::string readLease();
    void writeLease(const std::string& name);
    /// Downloads the item, or its aside copy, into a new temporary file; none when absent.
    std::unique_ptr<FtpTempFile> downloadIfPresent(const std::string& relativePath);
    void upload(const std::string& relativePath, FtpTempFile& file);

    /// The piece folder for the journal; none for every other item.
    FtpPieceFolder* piecesOf(const std::string& relativePath);

    FtpSettings settings_;
    std::chrono::seconds timeout_;
    std::filesystem::path tempFolder_;
    std::vector<std::string> vaultFolders_;
    FtpPieceFolder journal_;
};

}  // namespace quillvex
