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

#include "app/PreferencesStore.h"
#include "store/FtpSettings.h"
#include "store/StorageBackend.h"
#include "vault/DeviceTrustRecord.h"
#include "vault/MountService.h"
#include "vault/VaultJsonFile.h"
#include "vault/crypto/CryptoEngine.h"

namespace quillvex {

/// A vault was created and recorded, but mounting it failed: the backup mnemonics travel with
/// the error so they are not lost (they exist nowhere else).
class VaultCreatedButNotMounted : public std::runtime_error {
  public:
    VaultCreatedButNotMounted(const std::string& message, std::vector<std::string> backups)
        : std::runtime_error(message), backupMnemonics(std::move(backups)) {}
    std::vector<std::string> backupMnemonics;
};

/// A creation refused because its place already holds a vault.
class VaultAlreadyExists : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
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

    // vault.json in the local vault folder.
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
    /// at the first failure.
    void wipeVaultFiles() noexcept;

    // Creation: the three backup mnemonics come back, once.
    std::vector<std::string> createVault(std::string_view password, int level);
    /// Refuses a directory that already holds a vault.json unless `replaceExisting` is set:
    /// writing a new vault over it would cut the old index and files off their key.
    std::vector<std::string> createFtpVault(std::string_view password, int level,
                                            std::string_view driveLetter, const FtpSettings& ftp,
                                            bool replaceExisting = false);
    /// Adopts an FTP vault by proving its password; false on any failure.
    bool joinFtpVault(std::string_view password, std::string_view driveLetter,
                      const FtpSettings& ftp);

    // Unlock and lock.
    /// True when the key was rebuilt and the vault mounted; false when the key material is
    /// missing or does not yield a key. Mount errors reach the caller.
    bool unlockWithPassword(std::string_view password);
    /// The master key that `password` and the profile's factor shares open, from the key
    /// material unlockWithPassword uses; none when they open none. Holds and mounts nothing.
    std::optional<SecureBytes> masterKeyForPassword(std::string_view password) const;
    bool unlockWithMasterKey(const SecureBytes& key);
    /// Two or more backup mnemonics; false on any failure, the mount's included.
    bool recoverWithMnemonics(const std::vector<std::string>& mnemonics);
    /// Wipes the master key and starts the unmount without waiting for it.
    void lockVault();
    /// Removes the vault's key material from the preferences (a reset keeps the profile).
    void forgetVaultKeys();

    bool hasMasterKey() const;
    /// A copy of the held master key, for operations that seal it (recovery set-up).
    std::optional<SecureBytes> masterKey() const;

    DeviceTrustRecord deviceTrustInfo() const;
    std::optional<std::uint16_t> serverPort() const;
    std::optional<Clock::time_point> lastActivity() const;

    /// Waits until every unmount started by lockVault has finished.
    void waitForBackgroundWork();

  private:
    struct CreatedVault {
        SecureBytes masterKey;
        nlohmann::ordered_json vaultJson;
        std::vector<std::string> backupMnemonics;
    };
    CreatedVault makeVault(std::string_view password, int level) const;
    void writeCreationPreferences(const nlohmann::ordered_json& vaultJson, int level);
    void writeFtpProfile(const FtpSettings& ftp, std::string_view driveLetter);
    SecureBytes keyFromMaterial(
        std::string_view password,
        const std::function<std::optional<std::string>(std::string_view)>& lookup, int level) const;
    void holdAndMount(SecureBytes key);
    void holdAndMountCreated(CreatedVault& vault);

    PreferencesStore& preferences_;
    CryptoEngine& crypto_;
    MountService& mount_;
    FtpBackendFactory ftpBackends_;
    VaultJsonFile vaultJson_;

    mutable std::mutex keyMutex_;
    std::optional<SecureBytes> masterKey_;

    std::mutex backgroundMutex_;
    std::vector<std::future<void>> background_;
};

}  // namespace quillvex
