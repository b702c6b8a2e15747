#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>

#include "app/controller/VaultEvent.h"
#include "app/controller/VaultState.h"

namespace quillvex {

class PreferencesStore;
class VaultService;

/// Takes the screens' vault events and publishes the resulting `VaultState`s.
///
/// Each event's handler runs its blocking service calls on a worker thread, so the user
/// interface never freezes during Argon2id, SLIP-39 or a mount; every state is published on
/// the controller's own thread, in the order the handlers produce them. Handlers are not
/// serialised: a second event starts while the first still waits.
class VaultController : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::system_clock;

    static constexpr std::chrono::seconds kAutoLockPeriod{10};

    VaultController(VaultService& service, PreferencesStore& preferences, QObject* parent = nullptr);
    ~VaultController() override;

    /// Queues an event; returns at once. Called on the controller's thread.
    void add(VaultEvent event);
    const VaultState& state() const { return state_; }

    /// One check of the auto-lock timer (also run by the timer every 10 seconds).
    void autoLockTick();
    bool autoLockRunning() const { return autoLockTimer_.isActive(); }
    /// Replaces the clock of the auto-lock check (tests).
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    /// Waits until every handler has finished and its states are published (tests, shutdown).
    void waitForIdle();

    // Texts of the handlers.
    static constexpr const char* kCreatingMessage = "Hashing password via Argon2id & creating SLIP-39 shares...";
    static constexpr const char* kUnlockingMessage = "Decrypting shares with derived Argon2id password key...";
    static constexpr const char* kMasterKeyUnlockingMessage = "Unlocking vault with recovered master key...";
    static constexpr const char* kRecoveringMessage = "Reconstructing Master Key from SLIP-39 recovery mnemonics...";
    static constexpr const char* kWrongPasswordMessage = "Incorrect password or decryption failure.";
    static constexpr const char* kWinFspMissing = "WINFSP_MISSING";
    static constexpr const char* kCreateFailedPrefix = "Failed to create vault: ";
    static constexpr const char* kUnlockFailedPrefix = "An unexpected error occurred during unlock: ";
    static constexpr const char* kDirectUnlockFailedPrefix = "An unexpected error occurred during direct unlock: ";
    static constexpr const char* kRecoveryRefusedMessage =
        "Invalid recovery phrases or insufficient threshold. Please provide at least 2 correct phrases.";
    static constexpr const char* kRecoveryFailedPrefix = "Recovery failed: ";

signals:
    /// A new state replaced the previous one.
    void stateChanged();

private:
    void handle(vaultevent::CheckVaultStatus);
    void handle(vaultevent::CreateVault event);
    void handle(vaultevent::UnlockWithPassword event);
    void handle(vaultevent::RecoverWithMnemonics event, VaultState::Kind remembered);
    void handle(vaultevent::LockVault);
    void handle(vaultevent::ResetVault);
    void handle(vaultevent::UnlockWithMasterKey event);

    /// Publishes from any thread; applied on the controller's thread in call order.
    void publish(VaultState state);
    void startAutoLock();
    void stopAutoLock();
    VaultState unlockedState(std::vector<SecretString> backups, int level);

    VaultService& service_;
    PreferencesStore& preferences_;
    VaultState state_;
    QThreadPool workers_;
    QTimer autoLockTimer_;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
};

}  // namespace quillvex
