#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/VaultEvent.h"
#include "controller/VaultState.h"

namespace quillvex {

class PreferencesStore;
class VaultService;

/// Takes the screens' vault events and publishes the resulting `VaultState`s.
///
/// Each event's handler runs its blocking service calls on a worker thread, so the user
/// interface never freezes during Argon2id, SLIP-39 or a mount; every state is published on
/// the controller's own thread, in the order the handlers produce them. Handlers are not
/// serialised: a second event starts while the first still waits. A lock (or reset) requested
/// while an unlock runs wins: the unlock holds no key, mounts nothing, and publishes `Locked`.
/// One requested while a creation runs lets the vault be written but not opened: its phrases,
/// which exist nowhere else, ride on a locked error state.
/// No handler lets an error escape: an unexpected one becomes a `VaultError`.
class VaultController : public QObject {
    Q_OBJECT

  public:
    using Clock = std::chrono::system_clock;

    static constexpr std::chrono::seconds kAutoLockPeriod{10};
    /// How often an unlocked vault checks that its drive is still there.
    static constexpr std::chrono::seconds kDriveWatchPeriod{1};

    VaultController(VaultService& service, PreferencesStore& preferences,
                    QObject* parent = nullptr);
    ~VaultController() override;

    /// Queues an event; returns at once. Called on the controller's thread.
    void add(VaultEvent event);
    const VaultState& state() const { return state_; }

    /// One check of the auto-lock timer (also run by the timer every 10 seconds).
    void autoLockTick();
    bool autoLockRunning() const { return autoLockTimer_.isActive(); }
    /// One check that the drive is still there (also run by a timer every second while
    /// unlocked); a drive gone without a lock locks the vault at once.
    void driveWatchTick();
    /// Replaces the clock of the auto-lock check (tests).
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    /// Waits until every handler has finished and its states are published (tests, shutdown).
    void waitForIdle();

    // Texts of the handlers.
    static constexpr const char* kCreatingMessage =
        "Hashing password via Argon2id & creating SLIP-39 shares...";
    static constexpr const char* kUnlockingMessage =
        "Decrypting shares with derived Argon2id password key...";
    static constexpr const char* kMasterKeyUnlockingMessage =
        "Unlocking vault with recovered master key...";
    static constexpr const char* kRecoveringMessage =
        "Reconstructing Master Key from SLIP-39 recovery mnemonics...";
    static constexpr const char* kWrongPasswordMessage =
        "Incorrect password or decryption failure.";
    static constexpr const char* kWinFspMissing = "WINFSP_MISSING";
    static constexpr const char* kCreateFailedPrefix = "Failed to create vault: ";
    static constexpr const char* kCreatedThenLockedMessage =
        "The vault was created, then locked as requested before it was opened. Write down its "
        "backup phrases now: they are shown only once.";
    static constexpr const char* kUnlockFailedPrefix =
        "An unexpected error occurred during unlock: ";
    static constexpr const char* kDirectUnlockFailedPrefix =
        "An unexpected error occurred during direct unlock: ";
    static constexpr const char* kRecoveryRefusedMessage =
        "Invalid recovery phrases or insufficient threshold. Please provide at least 2 correct "
        "phrases.";
    static constexpr const char* kRecoveryFailedPrefix = "Recovery failed: ";
    static constexpr const char* kDriveLostMessage =
        "The vault was locked because its drive went away without a lock (rclone ended or the "
        "drive was unmounted from outside).";
    static constexpr const char* kAlarmLockMessage =
        "The shield's alarm locked the vault at once. Files the drive had not yet saved were "
        "dropped on purpose: they may be the attack's own writes.";
    static constexpr const char* kUnsavedPrefix =
        "The vault stays unlocked: these files are not yet saved to the vault: ";
    static constexpr const char* kUnsavedSuffix = ". Check the vault's storage, then lock again.";
    static constexpr const char* kOpenFilesPrefix =
        "The vault stays unlocked: these files are still open with changes not yet saved: ";
    static constexpr const char* kOpenFilesSuffix =
        ". Close them and lock again to save them, or lock anyway to leave those changes out.";
    static constexpr const char* kLockedAnywayPrefix =
        "The vault was locked anyway; the last changes of these files were not saved: ";

    /// "Saving 12 files to the vault…"
    static std::string savingMessage(std::size_t files);
    static std::string unsavedMessage(const std::vector<std::string>& files);
    static std::string openFilesMessage(const std::vector<std::string>& files);
    static std::string lockedAnywayMessage(const std::vector<std::string>& files);
    /// kDriveLostMessage and what became of the files the drive still held.
    static std::string driveLostMessage(std::size_t saved, const std::vector<std::string>& lost);

  signals:
    /// A new state replaced the previous one.
    void stateChanged();

  private:
    void handle(vaultevent::CheckVaultStatus);
    void handle(vaultevent::CreateVault event, std::uint64_t locksBefore);
    void handle(vaultevent::UnlockWithPassword event, std::uint64_t locksBefore);
    void handle(vaultevent::RecoverWithMnemonics event, VaultState::Kind remembered,
                std::uint64_t locksBefore);
    void handle(vaultevent::LockVault);
    void handle(vaultevent::ResetVault);
    void handle(vaultevent::UnlockWithMasterKey event, std::uint64_t locksBefore);

    /// Publishes from any thread; applied on the controller's thread in call order.
    void publish(VaultState state);
    /// Starts or stops the auto-lock and the drive watch together: both run while unlocked.
    void startAutoLock();
    void stopAutoLock();
    VaultState unlockedState(std::vector<SecretString> backups, int level);
    /// Whether no lock was requested since the count `locksBefore` was read.
    bool noLockSince(std::uint64_t locksBefore) const {
        return lockRequests_.load() == locksBefore;
    }
    /// Publishes the state of a finished unlock or creation and starts the auto-lock, unless a
    /// lock was requested meanwhile: decided on the controller's thread, where locks are
    /// requested.
    void publishUnlocked(VaultState unlocked, std::uint64_t locksBefore);
    /// Ends an unlock a lock overtook: the lock's own state stands, and only the unlock's
    /// progress state, if it came last, gives way to `Locked`.
    void endOvertaken();
    void replaceProgressByLocked();

    VaultService& service_;
    PreferencesStore& preferences_;
    VaultState state_;
    QThreadPool workers_;
    QTimer autoLockTimer_;
    // Locks and resets requested so far, counted when requested (not when handled).
    std::atomic<std::uint64_t> lockRequests_{0};
    QTimer driveWatchTimer_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

}  // namespace quillvex
