/*
 * Turns each vault event into blocking service calls on a worker thread and reports the outcome as
 * states applied on the controller's own thread. An event enters through add(), which picks the
 * handler overload by event type; the create, unlock and recovery handlers publish a working state
 * first, then either an unlocked state or an error that names the state to fall back to. Handlers
 * do not touch state_ or the timer directly but post to the controller's thread, so neither needs
 * a lock. Once an unlock succeeds the timer runs, and its tick feeds an idle vault back into add()
 * as a lock event.
 */
#include "app/controller/VaultController.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/PreferencesStore.h"
#include "app/controller/ErrorText.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

void cleanse(SecretString& secret) { secret.wipe(); }

}  // namespace

const char* VaultState::kindName(Kind kind) {
    switch (kind) {
        case Kind::Initializing: return "Initializing";
        case Kind::NoVault: return "NoVault";
        case Kind::Locked: return "Locked";
        case Kind::Working: return "Working";
        case Kind::Unlocked: return "Unlocked";
        case Kind::VaultError: return "VaultError";
    }
    return "Unknown";
}

// Keeps references only, so the service and the preferences must outlive the controller.
VaultController::VaultController(VaultService& service, PreferencesStore& preferences, QObject* parent)
    : QObject(parent), service_(service), preferences_(preferences) {
    // Several handlers may wait at once (a mount, an unlock and a lock), none blocking another.
    workers_.setMaxThreadCount(4);
    autoLockTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kAutoLockPeriod));
    connect(&autoLockTimer_, &QTimer::timeout, this, &VaultController::autoLockTick);
}

// Running handlers hold this pointer, so they must end before the members go; states still queued
// then are dropped with the object.
VaultController::~VaultController() { workers_.waitForDone(); }

void VaultController::add(VaultEvent event) {
    // Recovery falls back to the state current when its event arrives.
    const VaultState::Kind current = state_.kind;
    workers_.start([this, current, event = std::move(event)]() mutable {
        std::visit(
            [this, current](auto& e) {
                if constexpr (std::is_same_v<std::decay_t<decltype(e)>, vaultevent::RecoverWithMnemonics>) {
                    handle(std::move(e), current);
                } else {
                    handle(std::move(e));
                }
            },
            event);
    });
}

void VaultController::waitForIdle() {
    // Workers first: only when they are done is each of their states in the queue, ready to be
    // delivered here. Must run on the controller's thread, as sendPostedEvents requires.
    workers_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

void VaultController::publish(VaultState state) {
    QMetaObject::invokeMethod(
        this,
        [this, state = std::move(state)]() mutable {
            state_ = std::move(state);
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void VaultController::startAutoLock() {
    // A QTimer may be started and stopped only on its own thread, and handlers run on workers.
    QMetaObject::invokeMethod(this, [this] { autoLockTimer_.start(); }, Qt::QueuedConnection);
}

void VaultController::stopAutoLock() {
    QMetaObject::invokeMethod(this, [this] { autoLockTimer_.stop(); }, Qt::QueuedConnection);
}

VaultState VaultController::unlockedState(std::vector<SecretString> backups, int level) {
    return VaultState::unlocked(std::move(backups), service_.deviceTrustInfo(), level, service_.serverPort());
}

void VaultController::handle(vaultevent::CheckVaultStatus) {
    publish(VaultState::of(service_.isVaultCreated() ? VaultState::Kind::Locked : VaultState::Kind::NoVault));
}

void VaultController::handle(vaultevent::CreateVault event) {
    publish(VaultState::working(kCreatingMessage));
    try {
        auto backups = service_.createVault(event.password, event.level);
        cleanse(event.password);
        // Built before the timer is started, so a throw here reaches the catch below without
        // having started auto-lock.
        auto unlocked = unlockedState(std::move(backups), event.level);
        startAutoLock();
        publish(std::move(unlocked));
    } catch (const VaultCreatedButNotMounted& e) {
        // The vault exists but is not mounted: the phrases ride on the error so the screen can
        // still show them once.
        cleanse(event.password);
        auto state = VaultState::error(kCreateFailedPrefix + describeError(e), VaultState::Kind::NoVault);
        state.backupMnemonics = e.backupMnemonics;
        publish(std::move(state));
    } catch (const std::exception& e) {
        cleanse(event.password);
        publish(VaultState::error(kCreateFailedPrefix + describeError(e), VaultState::Kind::NoVault));
    }
}

void VaultController::handle(vaultevent::UnlockWithPassword event) {
    publish(VaultState::working(kUnlockingMessage));
    try {
        const bool unlocked = service_.unlockWithPassword(event.password);
        cleanse(event.password);
        if (!unlocked) {
            publish(VaultState::error(kWrongPasswordMessage, VaultState::Kind::Locked));
            return;
        }
        auto state = unlockedState({}, service_.authLevel());
        startAutoLock();
        publish(std::move(state));
    } catch (const std::exception& e) {
        cleanse(event.password);
        const std::string text = describeError(e);
        // A message such as "mount: WINFSP_MISSING" is cut to the bare marker with no prefix;
        // other text gets the prefix.
        if (text.find(kWinFspMissing) != std::string::npos) {
            publish(VaultState::error(kWinFspMissing, VaultState::Kind::Locked));
        } else {
            publish(VaultState::error(kUnlockFailedPrefix + text, VaultState::Kind::Locked));
        }
    }
}

void VaultController::handle(vaultevent::UnlockWithMasterKey event) {
    publish(VaultState::working(kMasterKeyUnlockingMessage));
    try {
        service_.unlockWithMasterKey(event.key);
        event.key.wipe();
        auto state = unlockedState({}, 4);
        startAutoLock();
        publish(std::move(state));
    } catch (const std::exception& e) {
        event.key.wipe();
        publish(VaultState::error(kDirectUnlockFailedPrefix + describeError(e), VaultState::Kind::Locked));
    }
}

void VaultController::handle(vaultevent::RecoverWithMnemonics event, VaultState::Kind remembered) {
    publish(VaultState::working(kRecoveringMessage));
    try {
        const bool recovered = service_.recoverWithMnemonics(event.mnemonics);
        // Wiped before the result is looked at, so the refused path needs no wipe of its own; a
        // throw skips this, hence the same loop in the catch.
        for (auto& m : event.mnemonics) cleanse(m);
        if (!recovered) {
            publish(VaultState::error(kRecoveryRefusedMessage, remembered));
            return;
        }
        auto state = unlockedState({}, 4);
        startAutoLock();
        publish(std::move(state));
    } catch (const std::exception& e) {
        for (auto& m : event.mnemonics) cleanse(m);
        publish(VaultState::error(kRecoveryFailedPrefix + describeError(e), remembered));
    }
}

void VaultController::handle(vaultevent::LockVault) {
    // Posted ahead of the Locked state, so this stop is applied before listeners hear of the lock.
    stopAutoLock();
    service_.lockVault();
    publish(VaultState::of(VaultState::Kind::Locked));
}

void VaultController::handle(vaultevent::ResetVault) {
    stopAutoLock();
    service_.lockVault();
    service_.wipeVaultFiles();
    try {
        service_.forgetVaultKeys();
    } catch (const std::exception& e) {
        // A reset never reports failure; the setup screen follows regardless.
    }
    publish(VaultState::of(VaultState::Kind::NoVault));
}

void VaultController::autoLockTick() {
    // Zero or negative minutes turn auto-lock off; the setting is read at each tick, so a change
    // works without a restart.
    const auto minutes = preferences_.autoLockMinutes();
    if (minutes <= 0 || !service_.hasMasterKey()) return;
    const auto last = service_.lastActivity();
    if (!last) return;
    // With 5 minutes set and the last activity at 12:00:00, the first tick at or after 12:05:00
    // locks, so up to about 10 seconds late. Queued as an event so that the lock runs on a worker.
    if (now_() - *last >= std::chrono::minutes(minutes)) add(vaultevent::LockVault{});
}

}  // namespace quillvex
