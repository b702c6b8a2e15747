/*
 * Turns session events into one forced vault lock and matches the watcher's delay to the vault's
 * state. An event passes its setting and the current state before a lock is queued. The
 * controller's next state other than `Working` ends that attempt, reports a failure and takes or
 * releases the delay. `locking_` and `delayHeld_` carry the progress between the two callbacks.
 */
#include "controller/WalkAwayLock.h"

#include <iostream>

#include "controller/VaultController.h"
#include "profile/PreferencesStore.h"

namespace quillvex {

WalkAwayLock::WalkAwayLock(VaultController& controller, const PreferencesStore& preferences,
                           SessionWatcher& watcher, QObject* parent)
    : QObject(parent), controller_(controller), preferences_(preferences), watcher_(watcher) {
    connect(&controller_, &VaultController::stateChanged, this, &WalkAwayLock::onStateChanged);
    watcher_.start(
        [this](SessionEvent event, const std::string& reason) { onEvent(event, reason); });
    // The vault may already be unlocked, and no signal would tell of it. This follows `start`,
    // which in the D-Bus watcher drops a held delay.
    onStateChanged();
}

WalkAwayLock::~WalkAwayLock() {
    watcher_.stop();
}

std::string WalkAwayLock::reasonMessage(const std::string& reason) {
    return kReasonPrefix + reason + ".";
}

void WalkAwayLock::holdDelay() {
    watcher_.holdDelay(switchedOn(SessionEvent::kSleeping),
                       switchedOn(SessionEvent::kSessionEnding));
    // Records that the delay was asked for, even if the watcher got none or both kinds are off.
    delayHeld_ = true;
}

bool WalkAwayLock::switchedOn(SessionEvent event) const {
    try {
        switch (event) {
            case SessionEvent::kScreenLocked:
                return preferences_.lockOnScreenLock();
            case SessionEvent::kSleeping:
                return preferences_.lockOnSleep();
            case SessionEvent::kSessionEnding:
                return preferences_.lockOnSessionEnd();
        }
    } catch (const std::exception& e) {
        // Unreadable settings: the safe side is to lock, as every setting is on by default.
        std::cout << "Walk-away lock settings unreadable, locking: " << e.what() << std::endl;
    }
    return true;
}

void WalkAwayLock::onEvent(SessionEvent event, const std::string& reason) {
    if (locking_) return;
    if (!switchedOn(event)) {
        // Switched off since the delay was taken: the computer must not wait for nothing.
        if (delayHeld_) holdDelay();
        return;
    }
    const VaultState& state = controller_.state();
    // An unlock under way is overtaken by the lock, so it never ends unlocked.
    if (!state.isUnlocked() && state.kind != VaultState::Kind::Working) return;
    locking_ = true;
    controller_.add(vaultevent::LockVault{.reason = reasonMessage(reason), .force = true});
}

void WalkAwayLock::onStateChanged() {
    const VaultState& state = controller_.state();
    if (state.kind == VaultState::Kind::Working) return;  // a lock saving still needs the delay
    const bool lockFailed = locking_ && state.isUnlocked();
    // `reasonMessage` and `kLockedAnywayPrefix` both begin with this text, so those errors count
    // as success; "The vault stays unlocked: ..." does not.
    if (locking_ && state.kind == VaultState::Kind::VaultError &&
        state.message.rfind("The vault was locked", 0) != 0) {
        std::cout << kLockFailedPrefix << state.message << std::endl;
    } else if (lockFailed) {
        std::cout << kLockFailedPrefix << "it stayed unlocked" << std::endl;
    }
    locking_ = false;
    // After a failed lock the vault is still unlocked, yet the delay is released so the computer
    // does not wait in vain.
    if (state.isUnlocked() && !lockFailed) {
        if (!delayHeld_) holdDelay();
    } else if (delayHeld_) {
        watcher_.releaseDelay();
        delayHeld_ = false;
    }
}

}  // namespace quillvex
