#include "store/ftp/FtpStorageBackend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "crypto/CryptoEngine.h"
#include "store/ftp/FtpError.h"
#include "store/ftp/FtpTempFile.h"
#include "store/index/IndexJournal.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

constexpr std::size_t kMaxNameInTempFile = 64;

// Microseconds since 1970: tells apart the temporary files of operations running together
// (a random part added by FtpTempFile makes them unique for sure).
std::string microsecondsNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// The item's name goes into a local file name: only characters every file system accepts.
std::string localNamePart(const std::string& name) {
    std::string out;
    for (unsigned char c : name.substr(0, kMaxNameInTempFile)) {
        out += std::isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_';
    }
    return out;
}

std::string uploadStem(const std::string& name) {
    return "quillvex_upload_" + microsecondsNow() + "_" + localNamePart(name);
}

}  // namespace

FtpStorageBackend::FtpStorageBackend(FtpSettings settings, std::chrono::seconds timeout,
                                     std::filesystem::path tempFolder)
    : settings_(std::move(settings)),
      timeout_(timeout),
      tempFolder_(std::move(tempFolder)),
      vaultFolders_(FtpClient::splitPath(settings_.remotePath)),
      journal_(
          foldersOf(kJournalFolderName), [this] { return connect(); }, tempFolder_) {}

FtpPieceFolder* FtpStorageBackend::piecesOf(const std::string& relativePath) {
    return relativePath == IndexJournal::kName ? &journal_ : nullptr;
}

void FtpStorageBackend::append(const std::string& relativePath,
                               std::span<const std::uint8_t> bytes) {
    FtpPieceFolder* pieces = piecesOf(relativePath);
    if (pieces == nullptr) {
        StorageBackend::append(relativePath, bytes);
        return;
    }
    pieces->append(bytes);
}

FtpClient FtpStorageBackend::connect() const {
    return FtpClient(settings_, FtpClient::Options{timeout_, true});
}

FtpStorageBackend::Location FtpStorageBackend::locate(const std::string& relativePath) const {
    const auto lastSlash = relativePath.rfind('/');
    Location location{vaultFolders_,
                      relativePath.substr(lastSlash == std::string::npos ? 0 : lastSlash + 1)};
    if (location.name.empty()) throw StorageError("Invalid item path: " + relativePath);
    if (lastSlash != std::string::npos) {
        for (auto& folder :
             FtpClient::splitPath(std::string_view(relativePath).substr(0, lastSlash))) {
            location.folders.push_back(std::move(folder));
        }
    }
    return location;
}

std::vector<std::string> FtpStorageBackend::foldersOf(const std::string& folder) const {
    auto folders = vaultFolders_;
    for (auto& component : FtpClient::splitPath(folder)) folders.push_back(std::move(component));
    return folders;
}

void FtpStorageBackend::prepare() {
    connect().enterFolders(foldersOf("data"));
}

std::optional<std::vector<StoredItem>> FtpStorageBackend::list(const std::string& folder) {
    return connect().listFiles(foldersOf(folder));
}

bool FtpStorageBackend::isLeftoverName(std::string_view name) const {
    return FtpClient::isPartialUploadName(name);
}

namespace {

// Attempts in a row in which the server refused to make the lock folder while there was none:
// a server that does not let this user make folders, not a lock held by anyone.
constexpr int kRefusedLockAttempts = 5;
// How long a store waits for the index lock before it gives up: at least this, and long
// enough to see a lock go stale several times over.
constexpr std::chrono::minutes kLockWaitAtLeast{2};
constexpr int kLockWaitTimeouts = 6;
// How long a holder keeps renewing its lease, in time-outs: a store that hangs while holding
// the lock lets it go stale at last.
constexpr int kLeaseTimeouts = 10;

inline constexpr const char* kLockLost =
    "Another writer took the vault index lock over while this one worked (the FTP server was "
    "too slow for this writer to renew it in time), so nothing was stored; try again";

/// The index lock while held: its holder's name (inside the lock folder, or in the lease file
/// where the folder cannot be listed), renewed by a thread of its own every half time-out, so
/// that waiting stores see a live holder and never take its lock over, however long its work
/// takes. A renewal that finds the name gone stops: the lock was taken over, and the holder
/// stores nothing (confirmHeld).
class FtpIndexLock : public StorageBackend::IndexLock {
  public:
    /// `renew(current, next)` puts the name `next` in place of `current`, false when
    /// `current` is gone; `holds(current)` tells whether it is still there; `release` lets go
    /// of the lock held under a name, `forget` only takes the name away (a lock taken over).
    using Renew = std::function<bool(const std::string& current, const std::string& next)>;
    using Step = std::function<void(const std::string& name)>;
    using Holds = std::function<bool(const std::string& name)>;

    FtpIndexLock(std::string holder, std::chrono::seconds timeout, Renew renew, Holds holds,
                 Step release, Step forget)
        : holder_(std::move(holder)),
          current_(holder_),
          renew_(std::move(renew)),
          holds_(std::move(holds)),
          release_(std::move(release)),
          forget_(std::move(forget)),
          renewal_([this, timeout] { renewWhileHeld(timeout); }) {}

    ~FtpIndexLock() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        renewal_.join();
        try {
            // Once taken over, the lock is another writer's: only this holder's name goes.
            (lost_ ? forget_ : release_)(current_);
        } catch (const std::exception&) {
            // A server that has gone keeps the lock until a waiting store takes it over.
        }
    }

    void confirmHeld() override {
        std::lock_guard step(stepMutex_);
        if (!lost_ && !holds_(current_)) lost_ = true;
        if (lost_) throw StorageError(kLockLost);
    }

  private:
    void renewWhileHeld(std::chrono::seconds timeout) {
        const auto until = std::chrono::steady_clock::now() + kLeaseTimeouts * timeout;
        std::unique_lock lock(mutex_);
        for (int round = 1; !wake_.wait_for(lock, timeout / 2, [this] { return stopping_; });
             ++round) {
            if (std::chrono::steady_clock::now() >= until) return;
            const std::string next = holder_ + "." + std::to_string(round);
            lock.unlock();
            {
                std::lock_guard step(stepMutex_);
                try {
                    if (renew_(current_, next)) {
                        current_ = next;
                    } else {
                        lost_ = true;
                    }
                } catch (const std::exception&) {
                    // Tried again next round; a name of this holder stands meanwhile.
                }
            }
            lock.lock();
            if (lost_) return;
        }
    }

    const std::string holder_;
    // The steps of renewing and of checking the name, one at a time; current_ and lost_.
    std::mutex stepMutex_;
    std::string current_;
    std::atomic<bool> lost_ = false;
    Renew renew_;
    Holds holds_;
    Step release_;
    Step forget_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread renewal_;
};

}  // namespace

std::string FtpStorageBackend::holderPath(const std::string& holder) {
    return std::string(kIndexLockName) + "/" + holder;
}

std::vector<std::string> FtpStorageBackend::lockFolders() const {
    auto folders = vaultFolders_;
    folders.emplace_back(kIndexLockName);
    return folders;
}

FtpStorageBackend::Hold FtpStorageBackend::holdsAlone(const std::string& holder, bool madeLock) {
    if (!connect().makeFolder(vaultFolders_, holderPath(holder))) return Hold::kNotHeld;
    // Whoever finds only its own name after adding it holds the lock: of two stores adding
    // theirs at once, the one listing later sees both, so at most one finds itself alone.
    const FtpClient::FolderListing listing = connect().listFolders(lockFolders());
    if (listing.kind == FtpClient::FolderListing::kListed && listing.names.size() == 1 &&
        listing.names.front() == holder) {
        return Hold::kListedAlone;
    }
    connect().removeFolder(vaultFolders_, holderPath(holder));
    // A server that cannot list leaves the lock folder alone to tell whose it is.
    if (listing.kind == FtpClient::FolderListing::kNotOffered && madeLock) {
        return Hold::kMadeUnlisted;
    }
    // The lock folder goes too when no name is left in it (the server refuses otherwise), so
    // that the stores that met here race for a fresh one at once, not after it has gone stale:
    // stores that all wait out the same stale lock would otherwise meet again and again.
    connect().removeFolder(vaultFolders_, kIndexLockName);
    return Hold::kNotHeld;
}

bool FtpStorageBackend::holds(const std::string& name, bool listed) {
    if (!listed) return readLease() == name;
    // Alone, as when it was taken: another writer's name beside it is one that took it over.
    // The holder's names are its uuid and a renewal count: one left by a renewal whose removal
    // failed is still its own.
    const std::string holder = name.substr(0, name.find('.'));
    const FtpClient::FolderListing listing = connect().listFolders(lockFolders());
    const auto own = [&](const std::string& listed) {
        return listed == holder || listed.starts_with(holder + ".");
    };
    return listing.kind == FtpClient::FolderListing::kListed &&
           std::find(listing.names.begin(), listing.names.end(), name) != listing.names.end() &&
           std::all_of(listing.names.begin(), listing.names.end(), own);
}

std::string FtpStorageBackend::readLease() {
    FtpTempFile file(tempFolder_, "quillvex_lease_" + microsecondsNow(), ".tmp");
    // Looking must not make the lock folder: a missing one holds no lease.
    if (!connect().downloadIfPresent(lockFolders(), kLeaseName, file.stream(), false)) return {};
    if (file.size() > 1024) throw StorageError("The FTP index lock holds a lease of unknown form");
    const Bytes bytes = file.readAll();
    return std::string(bytes.begin(), bytes.end());
}

void FtpStorageBackend::writeLease(const std::string& name) {
    FtpTempFile file(tempFolder_, uploadStem(kLeaseName));
    file.write({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    file.rewind();
    if (!connect().upload(lockFolders(), kLeaseName, file.stream())) {
        throw StorageError("The FTP server refused to renew the index lock");
    }
}

void FtpStorageBackend::releaseIndexLock(const std::string& holder, bool listed) {
    if (listed) {
        connect().removeFolder(vaultFolders_, holderPath(holder));
    } else {
        if (readLease() != holder) return;  // another writer's lease by now
        connect().deleteFile(lockFolders(), kLeaseName);
    }
    // Refused while another store's name is inside: it took the lock over and keeps it.
    connect().removeFolder(vaultFolders_, kIndexLockName);
}

std::unique_ptr<StorageBackend::IndexLock> FtpStorageBackend::lockIndex() {
    using Clock = std::chrono::steady_clock;
    using Listing = FtpClient::FolderListing;
    const std::string holder = Uuid::random(CryptoEngine());
    const auto held = [this, holder](bool listed) {
        return std::make_unique<FtpIndexLock>(
            holder, timeout_,
            [this, listed](const std::string& current, const std::string& next) {
                // A lease is read before it is rewritten: written over a writer that took the
                // lock over, it would let this holder store over that writer's store. A name
                // added beside such a writer's makes both refuse to store (holds).
                if (!listed) {
                    if (readLease() != current) return false;
                    writeLease(next);
                    return true;
                }
                if (!connect().makeFolder(vaultFolders_, holderPath(next))) {
                    throw StorageError("The FTP server refused to renew the index lock");
                } else {
                    try {
                        connect().removeFolder(vaultFolders_, holderPath(current));
                    } catch (const std::exception&) {
                        // Left beside the new name: the waiters see the lock renewed all the
                        // same, and take the old name for a dead holder's in time.
                    }
                }
                return true;
            },
            [this, listed](const std::string& name) { return holds(name, listed); },
            [this, listed](const std::string& name) { releaseIndexLock(name, listed); },
            [this, listed](const std::string& name) {
                if (listed) connect().removeFolder(vaultFolders_, holderPath(name));
            });
    };
    const Clock::duration longestWait =
        std::max<Clock::duration>(kLockWaitAtLeast, kLockWaitTimeouts * timeout_);
    const auto giveUpAt = Clock::now() + longestWait;
    // The holders last seen inside the lock, and since when: a lock whose holders stay the
    // same for two time-outs, and two of this store's own slowest rounds, was left by a store
    // that died, since a live one renews its name more often than that.
    std::optional<std::vector<std::string>> seen;
    Clock::time_point seenSince{};
    Clock::duration slowestRound{};
    int refused = 0;
    bool unlisted = false;  // the server refused to list the lock folder
    // Pauses vary at random, so that stores which met once do not keep meeting in step.
    std::minstd_rand jitter(static_cast<std::minstd_rand::result_type>(
        std::hash<std::string>{}(holder)));
    const auto pauseAbout = [&jitter](std::chrono::milliseconds pause) {
        return std::chrono::milliseconds(pause.count() / 2 +
                                         static_cast<long long>(jitter() % pause.count()));
    };
    for (auto pause = std::chrono::milliseconds(20);;
         pause = std::min(2 * pause, decltype(pause)(500))) {
        const auto roundStart = Clock::now();
        if (roundStart >= giveUpAt) {
            throw StorageError(
                "The vault index stayed locked by another writer for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(longestWait).count()) +
                " seconds, so nothing was stored; try again once the other writer is done");
        }
        FtpClient client = connect();
        if (client.makeFolder(vaultFolders_, kIndexLockName)) {
            refused = 0;
            const Hold hold = holdsAlone(holder, true);
            if (hold == Hold::kListedAlone) return held(true);
            if (hold == Hold::kMadeUnlisted) {
                try {
                    writeLease(holder);
                } catch (const std::exception&) {
                    connect().removeFolder(vaultFolders_, kIndexLockName);
                    throw;
                }
                return held(false);
            }
            seen.reset();
            std::this_thread::sleep_for(pauseAbout(pause));
            continue;
        }
        // Where the holders cannot be listed the lease tells one from the next; the folder is
        // listed again only while it shows none (no lock, or one being made).
        std::string lease;
        if (unlisted) lease = readLease();
        Listing listing;
        if (lease.empty()) listing = connect().listFolders(lockFolders());
        if (!lease.empty() || listing.kind == Listing::kNotOffered) {
            unlisted = true;
            listing.kind = Listing::kNotOffered;
            listing.names = {lease};
        }
        slowestRound = std::max(slowestRound, Clock::now() - roundStart);
        if (listing.kind == Listing::kAbsent) {
            // No lock, and yet no folder made: the server refuses it (or the lock went in
            // between, which does not happen several times in a row).
            if (++refused >= kRefusedLockAttempts) {
                const auto* reply =
                    client.lastTranscript().find("MKD " + std::string(kIndexLockName));
                throw StorageError(
                    std::string("The FTP server refused to make the index lock folder ") +
                    kIndexLockName + (reply ? " (" + reply->replyText + ")" : std::string()) +
                    ", so nothing was stored: check that this FTP user may make folders in the "
                    "vault's folder");
            }
            std::this_thread::sleep_for(pauseAbout(pause));
            continue;
        }
        refused = 0;
        std::sort(listing.names.begin(), listing.names.end());
        if (listing.names != seen) {
            seen = std::move(listing.names);
            seenSince = Clock::now();
        } else if (Clock::now() - seenSince >= 2 * timeout_ + 2 * slowestRound) {
            if (listing.kind == Listing::kNotOffered) {
                // The dead holder's lease and the lock folder go, unless a lease was renewed or
                // made meanwhile; a store that meets another doing the same tries again.
                try {
                    if (readLease() == seen->front()) {
                        if (!seen->front().empty()) {
                            connect().deleteFile(lockFolders(), kLeaseName);
                        }
                        connect().removeFolder(vaultFolders_, kIndexLockName);
                    }
                } catch (const std::exception&) {
                    // Another store removed them first, or the server refused: next round.
                }
            } else {
                // Only the dead holders' own names go, so that a store that has taken the lock
                // over in the meantime keeps it.
                for (const std::string& dead : *seen)
                    connect().removeFolder(vaultFolders_, holderPath(dead));
                if (holdsAlone(holder, false) == Hold::kListedAlone) return held(true);
            }
            seen.reset();
        }
        std::this_thread::sleep_for(pauseAbout(pause));
    }
}

bool FtpStorageBackend::exists(const std::string& relativePath) {
    if (FtpPieceFolder* pieces = piecesOf(relativePath)) return pieces->read().has_value();
    const Location location = locate(relativePath);
    return connect().hasFile(location.folders, location.name) ||
           connect().hasFile(location.folders, FtpClient::asideName(location.name));
}

Bytes FtpStorageBackend::read(const std::string& relativePath) {
    auto bytes = readIfPresent(relativePath);
    if (!bytes) throw FtpError("Remote File " + locate(relativePath).name + " does not exist!");
    return std::move(*bytes);
}

std::unique_ptr<FtpTempFile> FtpStorageBackend::downloadIfPresent(const std::string& relativePath) {
    const Location location = locate(relativePath);
    for (const std::string& name : {location.name, FtpClient::asideName(location.name)}) {
        auto file = std::make_unique<FtpTempFile>(tempFolder_,
                                                  "quillvex_download_" + microsecondsNow(), ".tmp");
        if (connect().downloadIfPresent(location.folders, name, file->stream())) return file;
    }
    return nullptr;
}

std::optional<Bytes> FtpStorageBackend::readIfPresent(const std::string& relativePath) {
    if (FtpPieceFolder* pieces = piecesOf(relativePath)) return pieces->read();
    auto file = downloadIfPresent(relativePath);
    if (!file) return std::nullopt;
    // The index and its journal are read whole into memory; a server could send any size.
    if (!relativePath.starts_with("data/") && file->size() > kMaxIndexBytes) {
        throw StorageError("Cannot read " + relativePath + ": it is larger than " +
                           std::to_string(kMaxIndexBytes) + " bytes");
    }
    return file->readAll();
}

void FtpStorageBackend::upload(const std::string& relativePath, FtpTempFile& file) {
    const Location location = locate(relativePath);
    file.rewind();
    if (!connect().upload(location.folders, location.name, file.stream())) {
        throw StorageError("Failed to upload file to FTP: " + relativePath);
    }
}

namespace {

class FtpBlobWriter : public BlobWriter {
  public:
    FtpBlobWriter(std::function<void(FtpTempFile&)> upload, const std::filesystem::path& folder,
                  const std::string& name)
        : upload_(std::move(upload)), file_(folder, uploadStem(name)) {}

    void append(std::span<const std::uint8_t> bytes) override { file_.append(bytes); }
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        file_.writeAt(offset, bytes);
    }
    void finish() override {
        file_.size();  // flushes what is buffered
        upload_(file_);
    }

  private:
    std::function<void(FtpTempFile&)> upload_;
    FtpTempFile file_;
};

class FtpBlobReader : public BlobReader {
  public:
    explicit FtpBlobReader(std::unique_ptr<FtpTempFile> file)
        : file_(std::move(file)), size_(file_->size()) {}

    std::uint64_t size() const override { return size_; }
    void readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        file_->readAt(offset, out);
    }

  private:
    std::unique_ptr<FtpTempFile> file_;
    std::uint64_t size_;
};

}  // namespace

void FtpStorageBackend::write(const std::string& relativePath,
                              std::span<const std::uint8_t> bytes) {
    if (FtpPieceFolder* pieces = piecesOf(relativePath)) {
        pieces->write(bytes);
        return;
    }
    FtpTempFile file(tempFolder_, uploadStem(locate(relativePath).name));
    file.write(bytes);
    upload(relativePath, file);
}

std::unique_ptr<BlobWriter> FtpStorageBackend::createStreaming(const std::string& relativePath) {
    return std::make_unique<FtpBlobWriter>(
        [this, relativePath](FtpTempFile& file) { upload(relativePath, file); }, tempFolder_,
        locate(relativePath).name);
}

std::unique_ptr<BlobReader> FtpStorageBackend::openIfPresent(const std::string& relativePath) {
    auto file = downloadIfPresent(relativePath);
    if (!file) return nullptr;
    return std::make_unique<FtpBlobReader>(std::move(file));
}

void FtpStorageBackend::remove(const std::string& relativePath) {
    if (FtpPieceFolder* pieces = piecesOf(relativePath)) {
        pieces->remove();
        return;
    }
    const Location location = locate(relativePath);
    connect().deleteFile(location.folders, location.name);
}

void FtpStorageBackend::copy(const std::string& sourcePath, const std::string& targetPath) {
    const Location source = locate(sourcePath);
    const Location target = locate(targetPath);
    FtpTempFile file(tempFolder_, "quillvex_copy_" + microsecondsNow(), ".tmp");
    if (!connect().download(source.folders, source.name, file.stream())) {
        throw StorageError("Failed to download source file for copy: " + sourcePath);
    }
    file.rewind();
    if (!connect().upload(target.folders, target.name, file.stream())) {
        throw StorageError("Failed to upload copy to destination: " + targetPath);
    }
}

std::optional<std::filesystem::path> FtpStorageBackend::diskSpaceLocation() const {
    return std::nullopt;
}

}  // namespace quillvex
