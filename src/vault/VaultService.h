#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/CryptoEngine.h"
#include "profile/PreferencesStore.h"
#include "store/backend/StorageBackend.h"
#include "store/ftp/FtpSettings.h"
#include "vault/DeviceTrustRecord.h"
#include "vault/MountService.h"
#include "vault/VaultJsonFile.h"

namespace quillvex {

/// A vault was created and recorded, but mounting it failed: the backup mnemonics travel with
/// the error so they are not lost (they exist nowhere else).
class VaultCreatedButNotMounted : public std::runtime_error {
  public:
    VaultCreatedButNotMounted(const std::string& message, std::vector<SecretString> backups)
        : std::runtime_error(message), backupMnemonics(std::move(backups)) {}
    std::vector<SecretString> backupMnemonics;
};

/// A creation refused because its place already holds a vault.
class VaultAlreadyExists : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// An unlock given up because a lock was requested while it ran: the lock wins, so no key is
/// held and nothing stays mounted for it.
class UnlockOvertakenByLock : public std::runtime_error {
  public:
    UnlockOvertakenByLock() : std::runtime_error("The unlock was cancelled by a lock") {}
};

/// An unlock of a local vault whose folder is missing or holds none of a vault's items, as when
/// the disk or share it lives on is not mounted: serving it would show an empty vault and write
/// a stray one onto whatever holds the folder's path. Nothing is held, mounted or written.
class VaultFolderMissing : public std::runtime_error {
  public:
    explicit VaultFolderMissing(const std::filesystem::path& folder);
};

/// The vault this profile points to: where it lives, how its master key is protected,
/// creating, unlocking and locking it. Holds the master key while the vault is unlocked.
///
/// Operations block; the controller calls them off the user-interface thread. The master key
/// slot is guarded, so a lock from one thread and an unlock from another never tear it.
class VaultService {
  public:
    using FtpBackendFactory = std::function<std::unique_ptr<StorageBackend>(const FtpSettings&)>;
    using Clock = std::chrono::system_clock;

    VaultService(PreferencesStore& preferences, CryptoEngine& crypto, MountService& mount,
                 FtpBackendFactory ftpBackends);
    ~VaultService();
    VaultService(const VaultService&) = delete;
    VaultService& operator=(const VaultService&) = delete;

    // Profile.
    std::string storageType() const;
    std::filesystem::path vaultPath() const;
    std::string driveLetter() const;

    // vault.json in the local vault folder; an FTP profile has none (its vault.json is on the
    // server), so these read nothing and refuse to write for it.
    std::optional<nlohmann::ordered_json> readVaultJson() const;
    void writeVaultJson(const nlohmann::ordered_json& object) const;
    const VaultJsonFile& vaultJson() const { return vaultJson_; }

    bool isVaultCreated() const;
    /// From vault.json when it has "auth_level" (any other JSON type than an integer throws),
    /// else the preference, else 4.
    int authLevel() const;

    /// Points the profile at a local folder; a mounted vault is unmounted first and mounted
    /// again at the new place with the same key.
    void setLocalVaultLocation(const std::filesystem::path& path, std::string_view driveLetter);
    /// Deletes vault.json, data/ and metadata.json.enc of the local folder, stopping silently
    /// at the first failure. Touches nothing for an FTP profile: its old local folder may hold
    /// another vault.
    void wipeVaultFiles() noexcept;
    /// What a reset deletes, in a sentence for the user.
    std::string resetDescription() const;
    /// Removes the profile's vault from its storage (local folder or FTP directory): index,
    /// blobs, leftovers, then vault.json. Only for replacing a vault on the user's explicit
    /// word; throws when any of it stays.
    void eraseStoredVault();

    /// Asked by an unlock (or a creation) just before it holds the key and again once it has
    /// mounted: false when a lock was requested since the unlock was. The unlock then throws
    /// UnlockOvertakenByLock; the lock's own lockVault wipes what it held and unmounts.
    using StillWanted = std::function<bool()>;

    // Creation: the three backup mnemonics come back, once.
    /// Creates the vault in the profile's local folder. Throws VaultAlreadyExists when the
    /// folder still holds an earlier vault's index or blobs (the new key could read neither),
    /// and refuses an FTP profile. `stillWanted` as for an unlock: a creation overtaken by a
    /// lock keeps the vault it wrote but holds no key, and throws VaultCreatedButNotMounted
    /// with the phrases.
    std::vector<SecretString> createVault(std::string_view password, int level,
                                          const StillWanted& stillWanted = {});
    /// Refuses a directory that already holds a vault (its vault.json, index or blobs) unless
    /// `replaceExisting` is set, which first removes that vault entirely: a new vault written
    /// over it would cut the old index and files off their key.
    std::vector<SecretString> createFtpVault(std::string_view password, int level,
                                             std::string_view driveLetter, const FtpSettings& ftp,
                                             bool replaceExisting = false);
    /// Adopts an FTP vault by proving its password; false on any failure.
    bool joinFtpVault(std::string_view password, std::string_view driveLetter,
                      const FtpSettings& ftp);

    // Unlock and lock.
    /// True when the key was rebuilt and the vault mounted; false when the key material is
    /// missing or does not yield a key. The key material of an FTP profile comes from the
    /// vault.json on its server only; failing to read it there, and mount errors, reach the
    /// caller.
    bool unlockWithPassword(std::string_view password, const StillWanted& stillWanted = {});
    /// The master key that `password` and the profile's factor shares open, from the key
    /// material unlockWithPassword uses; none when they open none. Holds and mounts nothing.
    std::optional<SecureBytes> masterKeyForPassword(std::string_view password) const;
    bool unlockWithMasterKey(const SecureBytes& key, const StillWanted& stillWanted = {});
    /// Seals the password share again under `next` once `current` opens the vault: the master
    /// key, the other shares and the backup phrases stay as they are, locked or unlocked.
    /// vault.json is replaced in one step (a rename in the local folder, the backend's replace
    /// on FTP), then the preferences' copy follows; a run cut off in between leaves the new
    /// password working. False when `current` does not open the vault; throws, changing
    /// nothing, when vault.json cannot be read or written.
    bool changePassword(std::string_view current, std::string_view next);
    /// Two or more backup mnemonics; false on any failure, the mount's included.
    bool recoverWithMnemonics(const std::vector<SecretString>& mnemonics,
                              const StillWanted& stillWanted = {});
    /// Waits until every write the drive holds has reached the vault (telling `progress` how
    /// many files wait), then stops the server, unmounts and wipes the master key. When the
    /// writes cannot be stored it throws UnsavedWritesError and the vault stays unlocked.
    void lockVault(const SaveProgress& progress = {});
    /// Locks at once: the server stops first, writes the drive still holds are dropped, the
    /// drive is unmounted and the master key wiped. For the alarm and a drive that went away.
    void lockVaultNow() noexcept;
    /// The lock of a drive that went away: what its cache still held is stored first (the
    /// key is still here), then as lockVaultNow().
    HeldWritesOutcome lockLostDrive() noexcept;
    /// Whether the drive of the unlocked vault went away without a lock.
    bool isDriveLost();
    /// What the last mount has to tell the user, handed out once; none otherwise.
    std::optional<std::string> takeMountNotice() { return mount_.takeMountNotice(); }
    /// Removes the vault's key material from the preferences (a reset keeps the profile).
    void forgetVaultKeys();

    bool hasMasterKey() const;
    /// A copy of the held master key, for operations that seal it (recovery set-up).
    std::optional<SecureBytes> masterKey() const;

    DeviceTrustRecord deviceTrustInfo() const;
    std::optional<std::uint16_t> serverPort() const;
    /// See MountService::serverAddress.
    SecretString serverAddress() const;
    std::optional<Clock::time_point> lastActivity() const;

  private:
    struct CreatedVault {
        SecureBytes masterKey;
        nlohmann::ordered_json vaultJson;
        std::vector<SecretString> backupMnemonics;
    };
    CreatedVault makeVault(std::string_view password, int level) const;
    void writeCreationPreferences(const nlohmann::ordered_json& vaultJson, int level);
    void writeFtpProfile(const FtpSettings& ftp, std::string_view driveLetter);
    bool isFtpProfile() const;
    std::optional<std::filesystem::path> localVaultFolder() const;
    std::unique_ptr<StorageBackend> profileStorage() const;
    /// Where this unlock takes its key material from: the vault's own vault.json, or nothing
    /// when a local vault has none readable (the preferences then speak for it).
    std::optional<nlohmann::ordered_json> keyDescription() const;
    int levelFrom(const std::optional<nlohmann::ordered_json>& description) const;
    using KeyMaterialLookup = std::function<std::optional<std::string>(std::string_view)>;
    /// The password's share, opened with the key the password and the stored salt derive.
    SecureBytes openPasswordShare(std::string_view password, const KeyMaterialLookup& lookup) const;
    SecureBytes keyFromMaterial(std::string_view password, const KeyMaterialLookup& lookup,
                                int level) const;
    void holdAndMount(SecureBytes key, const StillWanted& stillWanted = {});
    void holdAndMountCreated(CreatedVault& vault, const StillWanted& stillWanted = {});
    void wipeMasterKey() noexcept;

    PreferencesStore& preferences_;
    CryptoEngine& crypto_;
    MountService& mount_;
    FtpBackendFactory ftpBackends_;
    VaultJsonFile vaultJson_;

    mutable std::mutex keyMutex_;
    std::optional<SecureBytes> masterKey_;
};

}  // namespace quillvex
