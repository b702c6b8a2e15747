/*
 * Creates, joins, unlocks and locks the vault a profile points at, local or FTP, and changes its
 * password. A random master key is split into shares: the first is sealed under a key derived from
 * the password, the next ones are stored for the other factors, and the rest go to the caller as
 * backups. Unlocking combines as many shares as the level says. The ways to a key meet in
 * holdAndMount(), which keeps it in masterKey_ under keyMutex_ and mounts the vault;
 * lockVaultNow() undoes both.
 */
#include "vault/VaultService.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

#include "crypto/Base64.h"
#include "store/backend/LocalStorageBackend.h"
#include "vault/ProfileFtpSettings.h"
#include "vault/StoredVault.h"
#include "vault/Utf8.h"
#include "vault/VaultFolder.h"

namespace quillvex {
namespace {

constexpr const char* kVaultJsonItem = StoredVault::kDescriptionItem;

// Used when a vault is made, where 0 becomes 1 and 9 becomes 4. Opening one is stricter:
// keyFromMaterial() throws for a level outside 1 to 4.
int clampLevel(int level) {
    return std::clamp(level, 1, 4);
}

SecretString decodeUtf8Text(std::string_view base64Text) {
    Bytes bytes = base64::decode(base64Text);
    SecretString text(bytes.begin(), bytes.end());
    // The decoded share has passed through a plain buffer, which is cleared before the check below
    // can throw.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!isValidUtf8(text)) throw std::runtime_error("A stored share is not valid UTF-8 text");
    return text;
}

/// Text member of a vault.json object; nothing when absent or not text.
std::optional<std::string> textMember(const nlohmann::ordered_json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

/// The vault.json of a vault's storage; nothing when it definitely is not there. Throws when
/// it cannot be reached or is not a JSON object.
std::optional<nlohmann::ordered_json> readStoredVaultJson(StorageBackend& storage) {
    if (!storage.exists(kVaultJsonItem)) return std::nullopt;
    const std::string text = toString(storage.read(kVaultJsonItem));
    if (!isValidUtf8(text)) throw std::runtime_error("The vault's vault.json is not UTF-8 text");
    auto json = nlohmann::ordered_json::parse(text);
    if (!json.is_object()) throw std::runtime_error("The vault's vault.json is not a JSON object");
    return json;
}

}  // namespace

// The lambda holds this object's address, so vault.json follows the profile's current storage type
// and path at each call, and the service must stay where it was constructed.
VaultService::VaultService(PreferencesStore& preferences, CryptoEngine& crypto, MountService& mount,
                           FtpBackendFactory ftpBackends)
    : preferences_(preferences),
      crypto_(crypto),
      mount_(mount),
      ftpBackends_(std::move(ftpBackends)),
      vaultJson_([this] { return localVaultFolder(); }) {}

VaultService::~VaultService() = default;

std::string VaultService::storageType() const {
    return preferences_.vaultStorageType();
}
std::filesystem::path VaultService::vaultPath() const {
    return preferences_.vaultPath();
}
std::string VaultService::driveLetter() const {
    return preferences_.driveLetter();
}

bool VaultService::isFtpProfile() const {
    return storageType() == "ftp";
}

// Gives nothing for an FTP profile even when a vault path is still stored. That keeps the
// vault.json access, wipeVaultFiles() and the folder check in holdAndMount() away from a folder
// left over from another vault.
std::optional<std::filesystem::path> VaultService::localVaultFolder() const {
    if (isFtpProfile()) return std::nullopt;
    return vaultPath();
}

// Builds a new backend from the current preferences at each call. For an FTP profile this throws
// when the stored port is out of range.
std::unique_ptr<StorageBackend> VaultService::profileStorage() const {
    if (isFtpProfile()) return ftpBackends_(profileFtpSettings(preferences_));
    return std::make_unique<LocalStorageBackend>(vaultPath());
}

std::optional<nlohmann::ordered_json> VaultService::readVaultJson() const {
    return vaultJson_.read();
}
void VaultService::writeVaultJson(const nlohmann::ordered_json& object) const {
    vaultJson_.write(object);
}

// The stored flag answers first, and vault.json is read only when it is not set, so a profile
// newly pointed at an existing folder still finds its vault. For an FTP profile the flag alone
// decides, as there is no local description.
bool VaultService::isVaultCreated() const {
    if (preferences_.vaultCreated()) return true;
    const auto json = readVaultJson();
    return json && VaultJsonFile::describesCreatedVault(*json);
}

int VaultService::authLevel() const {
    return levelFrom(readVaultJson());
}

// The description outranks the preferences whenever it has the member: a quoted "3" throws instead
// of falling back. The range is left to keyFromMaterial().
int VaultService::levelFrom(const std::optional<nlohmann::ordered_json>& description) const {
    if (description && description->contains("auth_level")) {
        const auto& level = (*description)["auth_level"];
        if (!level.is_number_integer())
            throw std::runtime_error("\"auth_level\" in vault.json is not an integer");
        return level.get<int>();
    }
    return static_cast<int>(preferences_.authLevel());
}

void VaultService::setLocalVaultLocation(const std::filesystem::path& path,
                                         std::string_view driveLetter) {
    // A copy of the key, taken before the unmount, so an unlocked vault can be mounted again at
    // the new location without asking for the password. A locked vault only gets the new settings.
    const std::optional<SecureBytes> key = masterKey();
    if (key) mount_.unmountVault();
    preferences_.setText(prefkeys::kVaultStorageType, "local");
    preferences_.setText(prefkeys::kVaultPath, path.string());
    preferences_.setText(prefkeys::kDriveLetter, driveLetter);
    if (key) mount_.mountVault(*key);
}

void VaultService::wipeVaultFiles() noexcept {
    // Silent by design: a reset must never fail on a half-removed vault. Each step stops the
    // wipe when it fails, so nothing later is removed out of order.
    try {
        const auto folder = localVaultFolder();
        if (!folder) return;
        // Removing something that is not there is no error, so missing items do not stop the wipe;
        // a real failure, such as denied access, does.
        std::filesystem::remove(*folder / VaultJsonFile::kFileName);
        std::filesystem::remove_all(*folder / StoredVault::kDataFolder);
        std::filesystem::remove(*folder / StoredVault::kIndexItem);
    } catch (const std::exception&) {
    }
}

// Unlike wipeVaultFiles(), this works on an FTP vault too and lets failures reach the caller.
void VaultService::eraseStoredVault() {
    const auto storage = profileStorage();
    StoredVault(*storage).erase();
}

// Works in memory only, so a failure here leaves storage and preferences untouched. At level 3,
// share 0 is sealed under the password key, shares 1 and 2 go into the object under their factor
// keys, and the shares from 3 on become the backup mnemonics.
VaultService::CreatedVault VaultService::makeVault(std::string_view password, int level) const {
    const int n = clampLevel(level);
    SecureBytes masterKey = crypto_.randomKey();
    const Bytes salt = crypto_.randomBytes(CryptoEngine::kSaltLength);
    std::vector<SecretString> mnemonics = crypto_.splitMasterKey(masterKey, n);
    const SecureBytes passwordKey = crypto_.deriveKey(password, salt);
    const Bytes sealedShare = crypto_.seal(mnemonics[0], passwordKey);

    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["vault_created"] = true;
    json["auth_level"] = n;
    json["password_salt"] = base64::encode(salt);
    json["encrypted_password_share"] = base64::encode(sealedShare);
    for (int i = 1; i < n; ++i)
        json[std::string(FACTOR_SHARE_KEYS[i])] = base64::encode(mnemonics[i]);

    // Comes after the loop above because it moves shares out of the list; the first n are already
    // in the object by then.
    std::vector<SecretString> backups(std::make_move_iterator(mnemonics.begin() + n),
                                      std::make_move_iterator(mnemonics.end()));
    return {std::move(masterKey), std::move(json), std::move(backups)};
}

// Copies the key material out of the finished vault.json object, so both places hold the same
// text. The level is clamped as in makeVault(); a higher one would make at() throw for a factor
// the object does not have.
void VaultService::writeCreationPreferences(const nlohmann::ordered_json& vaultJson, int level) {
    const int n = clampLevel(level);
    preferences_.setText(prefkeys::kPasswordSalt, vaultJson.at("password_salt").get<std::string>());
    preferences_.setText(prefkeys::kEncryptedPasswordShare,
                         vaultJson.at("encrypted_password_share").get<std::string>());
    for (int i = 1; i < n; ++i) {
        const std::string key(FACTOR_SHARE_KEYS[i]);
        preferences_.setText(key, vaultJson.at(key).get<std::string>());
    }
    // Clears what an earlier vault of a higher level may have left: at level 2 the shares for
    // indexes 2 and 3 are removed.
    for (int i = n; i < 4; ++i) preferences_.remove(FACTOR_SHARE_KEYS[i]);
    preferences_.setInt(prefkeys::kAuthLevel, n);
    // Set after the key material and the level, because isVaultCreated() relies on this flag
    // without looking further.
    preferences_.setBool(prefkeys::kVaultCreated, true);
    preferences_.setBool(prefkeys::kIsDeviceTrusted, true);
    preferences_.setText(prefkeys::kDeviceFingerprint, crypto_.makeDeviceFingerprint());
}

// From here on the profile counts as FTP and profileStorage() goes to this server. Both callers
// wait until the server has taken the new vault.json or given a usable key.
void VaultService::writeFtpProfile(const FtpSettings& ftp, std::string_view driveLetter) {
    preferences_.setText(prefkeys::kVaultStorageType, "ftp");
    preferences_.setText(prefkeys::kFtpHost, ftp.host);
    preferences_.setInt(prefkeys::kFtpPort, ftp.port);
    preferences_.setText(prefkeys::kFtpUsername, ftp.username);
    preferences_.setText(prefkeys::kFtpPassword, ftp.password.view());
    preferences_.setText(prefkeys::kFtpRemotePath, ftp.remotePath);
    preferences_.setText(prefkeys::kDriveLetter, driveLetter);
}

std::vector<SecretString> VaultService::createVault(std::string_view password, int level,
                                                    const StillWanted& stillWanted) {
    if (isFtpProfile()) {
        throw std::runtime_error(
            "This profile points to an FTP vault. Create a new FTP vault with \"Add FTP "
            "Drive\", or a local one with \"Create New Vault\".");
    }
    LocalStorageBackend folder(vaultPath());
    if (StoredVault(folder).holdsFiles()) {
        throw VaultAlreadyExists(
            "The vault folder " + vaultPath().string() +
            " still holds the index or files of an earlier vault (metadata.json.enc, data), "
            "which a new vault could not read. Nothing was created and nothing was deleted. "
            "Restore that vault's vault.json to open it, move those files away, or choose "
            "another folder with \"Create New Vault\".");
    }
    CreatedVault vault = makeVault(password, level);
    // writeVaultJson() refuses a missing folder, so this has to come first.
    std::filesystem::create_directories(vaultPath());
    writeVaultJson(vault.vaultJson);
    // Follows vault.json, so that a failed write there does not leave preferences describing a
    // vault that was never stored.
    writeCreationPreferences(vault.vaultJson, level);
    holdAndMountCreated(vault, stillWanted);
    // The backups are in neither vault.json nor the preferences, so the caller receives the only
    // copy.
    return std::move(vault.backupMnemonics);
}

std::vector<SecretString> VaultService::createFtpVault(std::string_view password, int level,
                                                       std::string_view driveLetter,
                                                       const FtpSettings& ftp,
                                                       bool replaceExisting) {
    auto backend = ftpBackends_(ftp);
    backend->prepare();
    StoredVault stored(*backend);
    // Both tests are needed: holdsFiles() looks at the index and the data folder but not at
    // vault.json, which may be there alone.
    if (!replaceExisting && (backend->exists(kVaultJsonItem) || stored.holdsFiles())) {
        throw VaultAlreadyExists(
            "The FTP directory " + ftp.remotePath +
            " already holds a vault. Open it with \"Open Existing Vault\" instead.");
    }
    // Made before the erase, so a failure while deriving or splitting keys leaves the old vault
    // whole.
    CreatedVault vault = makeVault(password, level);
    if (replaceExisting) stored.erase();
    backend->write(kVaultJsonItem, toBytes(vault.vaultJson.dump()));
    // The profile is switched only once the server holds the new vault.json; a failed upload
    // leaves it pointing where it did.
    writeFtpProfile(ftp, driveLetter);
    writeCreationPreferences(vault.vaultJson, level);
    holdAndMountCreated(vault);
    return std::move(vault.backupMnemonics);
}

bool VaultService::joinFtpVault(std::string_view password, std::string_view driveLetter,
                                const FtpSettings& ftp) {
    try {
        auto backend = ftpBackends_(ftp);
        const auto stored = readStoredVaultJson(*backend);
        if (!stored) return false;
        const nlohmann::ordered_json& json = *stored;
        const auto salt = textMember(json, "password_salt");
        const auto share = textMember(json, "encrypted_password_share");
        if (!salt || !share) return false;
        // A missing member makes at() throw, which the handler below turns into false like the
        // other refusals.
        const auto& level = json.at("auth_level");
        if (!level.is_number_integer()) return false;
        const int n = level.get<int>();

        // Done before any preference changes, so a wrong password leaves the profile as it was.
        // Success also proves that the level is 1 to 4 and that each factor share up to it is
        // present, which the loop below needs when it dereferences textMember().
        SecureBytes key = keyFromMaterial(
            password, [&](std::string_view k) { return textMember(json, k); }, n);

        writeFtpProfile(ftp, driveLetter);
        preferences_.setText(prefkeys::kPasswordSalt, *salt);
        preferences_.setText(prefkeys::kEncryptedPasswordShare, *share);
        for (int i = 1; i < n; ++i)
            preferences_.setText(FACTOR_SHARE_KEYS[i], *textMember(json, FACTOR_SHARE_KEYS[i]));
        for (int i = n; i < 4; ++i) preferences_.remove(FACTOR_SHARE_KEYS[i]);
        preferences_.setInt(prefkeys::kAuthLevel, n);
        preferences_.setBool(prefkeys::kVaultCreated, true);
        preferences_.setBool(prefkeys::kIsDeviceTrusted, true);
        preferences_.setText(prefkeys::kDeviceFingerprint, crypto_.makeDeviceFingerprint());
        holdAndMount(std::move(key));
        return true;
    } catch (const std::exception&) {
        // Adoption answers yes or no: an unreachable server, a malformed file, a wrong
        // password and a failed mount all mean "not adopted".
        return false;
    }
}

// Derives a key from the password and the stored salt, then opens the sealed share with it. The
// lookup decides where the material comes from, and failures are thrown for the callers to turn
// into their own answer.
SecureBytes VaultService::openPasswordShare(std::string_view password,
                                            const KeyMaterialLookup& lookup) const {
    const auto salt = lookup(prefkeys::kPasswordSalt);
    const auto sealedShare = lookup(prefkeys::kEncryptedPasswordShare);
    if (!salt || !sealedShare) throw std::runtime_error("The password key material is missing");
    const SecureBytes passwordKey = crypto_.deriveKey(password, base64::decode(*salt));
    SecureBytes passwordMnemonic = crypto_.openSecret(base64::decode(*sealedShare), passwordKey);
    if (!isValidUtf8(passwordMnemonic.view()))
        throw std::runtime_error("The password share is not valid UTF-8 text");
    return passwordMnemonic;
}

SecureBytes VaultService::keyFromMaterial(std::string_view password,
                                          const KeyMaterialLookup& lookup, int level) const {
    // Checked first because the level bounds the index into FACTOR_SHARE_KEYS and sizes the list
    // below.
    if (level < 1 || level > 4)
        throw std::runtime_error("The authentication level is out of range");
    const SecureBytes passwordMnemonic = openPasswordShare(password, lookup);

    // Every share wipes itself when this list goes, on the error paths too.
    std::vector<SecretString> mnemonics;
    // Room for all shares at once, so the list does not reallocate and move secrets around in
    // memory.
    mnemonics.reserve(static_cast<std::size_t>(level));
    mnemonics.emplace_back(passwordMnemonic.view());
    // Starts at 1, since place 0 belongs to the password share. Level 1 skips the loop and
    // combines that share alone; level 3 adds the shares at 1 and 2.
    for (int i = 1; i < level; ++i) {
        const auto share = lookup(FACTOR_SHARE_KEYS[i]);
        if (!share) throw std::runtime_error("A factor share is missing");
        mnemonics.push_back(decodeUtf8Text(*share));
    }
    return crypto_.combineShares(mnemonics);
}

// The vault is already in its storage when this runs, so a failed mount must not lose the backup
// mnemonics: they travel to the caller inside the exception.
void VaultService::holdAndMountCreated(CreatedVault& vault, const StillWanted& stillWanted) {
    try {
        holdAndMount(std::move(vault.masterKey), stillWanted);
    } catch (const std::exception& e) {
        throw VaultCreatedButNotMounted(e.what(), std::move(vault.backupMnemonics));
    }
}

VaultFolderMissing::VaultFolderMissing(const std::filesystem::path& folder)
    : std::runtime_error("The vault folder " + folder.string() +
                         " is missing or holds no vault. If the vault is on a removable disk or "
                         "a network share, check that it is mounted, then unlock again; nothing "
                         "was written.") {}

// The last step of creating, joining and unlocking. stillWanted is asked before the key is held
// and again once the mount has succeeded or failed; an empty callback means the call cannot be
// overtaken.
void VaultService::holdAndMount(SecureBytes key, const StillWanted& stillWanted) {
    const auto overtaken = [&] { return stillWanted && !stillWanted(); };
    // Only a creation makes a vault: an unlock never serves (and so never writes) a folder
    // without one.
    if (const auto folder = localVaultFolder(); folder && !vaultfolder::holdsVault(*folder)) {
        throw VaultFolderMissing(*folder);
    }
    {
        // Checked under the key's lock: a lockVault that comes later wipes this key, and its
        // unmount waits for the mount below (mounts and unmounts take turns).
        std::lock_guard lock(keyMutex_);
        if (overtaken()) throw UnlockOvertakenByLock();
        // Copied, not moved, because the mount below still needs the key after the mutex is
        // released.
        masterKey_ = key;
    }
    try {
        mount_.mountVault(key);
    } catch (...) {
        // The mount stopped its server; holding the key would leave the vault half open.
        wipeMasterKey();
        // When a lock came in between, the caller hears that and not the mount error it may have
        // caused.
        if (overtaken()) throw UnlockOvertakenByLock();
        throw;
    }
    // The lock that came in between does its own wipe and unmount, so this only keeps the caller
    // from reporting an open vault.
    if (overtaken()) throw UnlockOvertakenByLock();
}

std::optional<nlohmann::ordered_json> VaultService::keyDescription() const {
    // Nothing is a valid answer for a local vault: the callers then take the key material from the
    // preferences.
    if (!isFtpProfile()) return readVaultJson();
    // An FTP vault's key material is in its own vault.json on the server: never a local file
    // (which may belong to another vault) and never a fallback to the preferences.
    const auto storage = profileStorage();
    auto json = readStoredVaultJson(*storage);
    if (!json) {
        throw std::runtime_error("There is no vault.json in the FTP vault directory " +
                                 preferences_.ftpRemotePath() + ", so it cannot be unlocked.");
    }
    return json;
}

bool VaultService::unlockWithPassword(std::string_view password, const StillWanted& stillWanted) {
    auto key = masterKeyForPassword(password);
    if (!key) return false;
    holdAndMount(std::move(*key), stillWanted);
    return true;
}

std::optional<SecureBytes> VaultService::masterKeyForPassword(std::string_view password) const {
    // Outside the guard below: a vault.json that cannot be reached is not a wrong password.
    const auto json = keyDescription();
    try {
        // One source for all key material, chosen once: vault.json when readable, else the
        // preferences. Never key by key.
        std::function<std::optional<std::string>(std::string_view)> lookup;
        if (json) {
            lookup = [&](std::string_view k) { return textMember(*json, k); };
        } else {
            lookup = [&](std::string_view k) { return preferences_.getText(k); };
        }
        return keyFromMaterial(password, lookup, levelFrom(json));
    } catch (const std::exception&) {
        // A wrong password, a missing share and a level that is no integer look alike from here.
        return std::nullopt;
    }
}

// Mirrors wipeVaultFiles(), which leaves an FTP vault alone and removes these three items from a
// local one.
std::string VaultService::resetDescription() const {
    if (isFtpProfile())
        return "This forgets the FTP vault's keys on this device; its files on the server stay.";
    return "This deletes vault.json, metadata.json.enc and every file in data/ in " +
           vaultPath().string() +
           ", and forgets the vault's keys. The files in the vault cannot be brought back.";
}

// Only the seal around the password share is renewed. The master key and the other shares stay the
// same, so the vault's files need no new encryption and the backup mnemonics keep working.
bool VaultService::changePassword(std::string_view current, std::string_view next) {
    auto json = keyDescription();
    const KeyMaterialLookup lookup = [&](std::string_view k) {
        return json ? textMember(*json, k) : preferences_.getText(k);
    };
    SecureBytes share;
    try {
        // The whole key must come out, not just the share: a password that opens a share the
        // other factors do not complete is not this vault's.
        keyFromMaterial(current, lookup, levelFrom(json)).wipe();
        share = openPasswordShare(current, lookup);
    } catch (const std::exception&) {
        return false;
    }
    const Bytes salt = crypto_.randomBytes(CryptoEngine::kSaltLength);
    const std::string saltText = base64::encode(salt);
    const std::string sealedText =
        base64::encode(crypto_.seal(share.view(), crypto_.deriveKey(next, salt)));
    share.wipe();
    // The description is written before the preferences because unlocking prefers it. If this
    // write throws, the preferences still hold the old salt and share, which belong together.
    if (json) {
        (*json)["password_salt"] = saltText;
        (*json)["encrypted_password_share"] = sealedText;
        if (isFtpProfile()) {
            const std::string text = json->dump();
            // The span only views the text, so the named string has to live until the write
            // returns.
            profileStorage()->write(
                kVaultJsonItem,
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        } else {
            writeVaultJson(*json);
        }
    }
    preferences_.setText(prefkeys::kPasswordSalt, saltText);
    preferences_.setText(prefkeys::kEncryptedPasswordShare, sealedText);
    return true;
}

// Does not return false: failures leave as exceptions from holdAndMount().
bool VaultService::unlockWithMasterKey(const SecureBytes& key, const StillWanted& stillWanted) {
    holdAndMount(key, stillWanted);
    return true;
}

// Needs neither the password nor stored key material, as the mnemonics alone rebuild the key.
// Fewer than two are refused before anything is tried.
bool VaultService::recoverWithMnemonics(const std::vector<SecretString>& mnemonics,
                                        const StillWanted& stillWanted) {
    if (mnemonics.size() < 2) return false;
    try {
        holdAndMount(crypto_.combineShares(mnemonics), stillWanted);
        return true;
    } catch (const UnlockOvertakenByLock&) {
        // Passed on, like the missing folder below, because neither says anything about the
        // mnemonics. Both handlers must stay ahead of the general one, which answers false.
        throw;
    } catch (const VaultFolderMissing&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

// Saves while the key and the mount are still in place. If saving throws, the vault stays
// unlocked; lockVaultNow() closes it without saving first.
void VaultService::lockVault(const SaveProgress& progress) {
    mount_.saveWrites(progress);
    lockVaultNow();
}

void VaultService::lockVaultNow() noexcept {
    // Goes before the unmount, which may have to wait for a running mount; hasMasterKey() is
    // already false during that wait.
    wipeMasterKey();
    mount_.unmountVault();
}

HeldWritesOutcome VaultService::lockLostDrive() noexcept {
    // Has to precede the lock, which takes the key and the mount away. A vault that is already
    // locked gives an empty outcome.
    auto outcome = hasMasterKey() ? mount_.saveHeldWrites() : HeldWritesOutcome{};
    lockVaultNow();
    return outcome;
}

void VaultService::wipeMasterKey() noexcept {
    std::lock_guard lock(keyMutex_);
    if (masterKey_) {
        // The bytes are cleared before the optional lets go of them. A repeated call finds no key
        // and does nothing.
        masterKey_->wipe();
        masterKey_.reset();
    }
}

// A locked vault answers false without asking the mount.
bool VaultService::isDriveLost() {
    return hasMasterKey() && mount_.isDriveLost();
}

// Removes the created flag, the level, the shares and the registered embeddings. The storage type,
// location, drive letter and device trust stay, so the profile still points at the same place.
void VaultService::forgetVaultKeys() {
    for (const auto key :
         {prefkeys::kVaultCreated, prefkeys::kAuthLevel, prefkeys::kPasswordSalt,
          prefkeys::kEncryptedPasswordShare, prefkeys::kMockFingerprintShare,
          prefkeys::kMockFaceShare, prefkeys::kMockVoiceShare, prefkeys::kRegisteredFaceEmbedding,
          prefkeys::kRegisteredVoiceEmbedding}) {
        preferences_.remove(key);
    }
}

bool VaultService::hasMasterKey() const {
    std::lock_guard lock(keyMutex_);
    return masterKey_.has_value();
}

// The copy is made under the mutex, so it cannot catch a key half wiped, and it outlives a later
// lock in the caller's hands.
std::optional<SecureBytes> VaultService::masterKey() const {
    std::lock_guard lock(keyMutex_);
    return masterKey_;
}

// The time in the record is the moment of this call, not when the device became trusted.
DeviceTrustRecord VaultService::deviceTrustInfo() const {
    return {preferences_.isDeviceTrusted(), preferences_.deviceFingerprint(),
            DeviceTrustRecord::kDeviceName, DeviceTrustRecord::formatLocalTime(Clock::now())};
}

std::optional<std::uint16_t> VaultService::serverPort() const {
    return mount_.serverPort();
}
SecretString VaultService::serverAddress() const {
    return mount_.serverAddress();
}
std::optional<VaultService::Clock::time_point> VaultService::lastActivity() const {
    return mount_.lastActivity();
}

}  // namespace quillvex
