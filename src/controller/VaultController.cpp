/*
 * Runs vault events as blocking service calls on worker threads and turns their outcomes into
 * states. add() starts a handler on a worker; the handler hands its result back by a call queued
 * to the controller's own thread, where state_ changes and stateChanged() is emitted. Lock and
 * reset requests also raise a counter when they are added, and each unlock, recovery or creation
 * carries the count from its start, so that a lock asked for meanwhile wins over a late success.
 * Two timers add locks for inactivity and for a lost drive.
 */
#include "controller/VaultController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <iostream>

#include "controller/ErrorText.h"
#include "profile/PreferencesStore.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

void cleanse(SecretString& secret) { secret.wipe(); }

std::string listed(const std::vector<std::string>& files) {
    std::string list;
    for (const auto& file : files) list += (list.empty() ? "" : ", ") + file;
    return list;
}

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

VaultController::VaultController(VaultService& service, PreferencesStore& preferences, QObject* parent)
    : QObject(parent), service_(service), preferences_(preferences) {
    // Several handlers may wait at once (a mount, an unlock and a lock), none blocking another.
    workers_.setMaxThreadCount(4);
    autoLockTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kAutoLockPeriod));
    connect(&autoLockTimer_, &QTimer::timeout, this, &VaultController::autoLockTick);
    driveWatchTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kDriveWatchPeriod));
    connect(&driveWatchTimer_, &QTimer::timeout, this, &VaultController::driveWatchTick);
}

// Running and queued handlers use this object and the service, so both must stay alive until the
// pool is empty.
VaultController::~VaultController() { workers_.waitForDone(); }

void VaultController::add(VaultEvent event) {
    // Recovery falls back to the state current when its event arrives.
    const VaultState::Kind current = state_.kind;
    // Counted here and not in the handler, so the request shows at once, even while the lock still
    // waits for a worker. An unlock added at count 3 keeps 3; a lock added after it makes the
    // count 4.
    if (std::holds_alternative<vaultevent::LockVault>(event) || std::holds_alternative<vaultevent::ResetVault>(event)) {
        ++lockRequests_;
    }
    const std::uint64_t locksBefore = lockRequests_.load();
    workers_.start([this, current, locksBefore, event = std::move(event)]() mutable {
        try {
            std::visit(
                [&](auto& e) {
                    using Event = std::decay_t<decltype(e)>;
                    // Recovery needs the remembered kind and the count, the unlocks and creation
                    // only the count. A new event type that unlocks must be named here too, or its
                    // handler gets no count to compare.
                    if constexpr (std::is_same_v<Event, vaultevent::RecoverWithMnemonics>) {
                        handle(std::move(e), current, locksBefore);
                    } else if constexpr (std::is_same_v<Event, vaultevent::UnlockWithPassword> ||
                                         std::is_same_v<Event, vaultevent::UnlockWithMasterKey> ||
                                         std::is_same_v<Event, vaultevent::CreateVault>) {
                        handle(std::move(e), locksBefore);
                    } else {
                        handle(std::move(e));
                    }
                },
                event);
        } catch (const std::exception& e) {
            // An error escaping a worker would end the process; the handlers catch what they
            // expect, this catches the rest.
            publish(VaultState::error(describeError(e), VaultState::Kind::Locked));
        } catch (...) {
            publish(VaultState::error("Exception: unknown error", VaultState::Kind::Locked));
        }
    });
}

void VaultController::waitForIdle() {
    // The workers must finish first, since their last act may be to queue a state; the queued
    // calls then run here. Without the second step state_ could still read Working after the wait.
    // Call this on the controller's thread, which is the one that may deliver its posted events.
    workers_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

// States arrive in the order in which a handler publishes them, so its Working comes before its
// result. state_ is still the old one when this returns.
void VaultController::publish(VaultState state) {
    QMetaObject::invokeMethod(
        this,
        [this, state = std::move(state)]() mutable {
            state_ = std::move(state);
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

// A QTimer must be started and stopped on its own thread, and the handlers run on workers, so both
// go through the queue.
void VaultController::startAutoLock() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            autoLockTimer_.start();
            driveWatchTimer_.start();
        },
        Qt::QueuedConnection);
}

void VaultController::stopAutoLock() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            autoLockTimer_.stop();
            driveWatchTimer_.stop();
        },
        Qt::QueuedConnection);
}

std::string VaultController::savingMessage(std::size_t files) {
    return "Saving " + std::to_string(files) + (files == 1 ? " file" : " files") + " to the vault\u2026";
}

std::string VaultController::unsavedMessage(const std::vector<std::string>& files) {
    return kUnsavedPrefix + listed(files) + kUnsavedSuffix;
}

std::string VaultController::openFilesMessage(const std::vector<std::string>& files) {
    return kOpenFilesPrefix + listed(files) + kOpenFilesSuffix;
}

std::string VaultController::lockedAnywayMessage(const std::vector<std::string>& files) {
    return kLockedAnywayPrefix + listed(files) + ".";
}

// With saved 2 and a.txt lost, the base text is followed by "2 files it still held were saved to
// the vault." and "These could not be saved: a.txt."
std::string VaultController::driveLostMessage(std::size_t saved,
                                              const std::vector<std::string>& lost) {
    std::string text = kDriveLostMessage;
    if (saved == 0 && lost.empty()) return text + " No file it held was waiting to be saved.";
    if (saved > 0) {
        text += " " + std::to_string(saved) +
                (saved == 1 ? " file it still held was" : " files it still held were") +
                " saved to the vault.";
    }
    if (!lost.empty()) text += " These could not be saved: " + listed(lost) + ".";
    return text;
}

VaultState VaultController::unlockedState(std::vector<SecretString> backups, int level) {
    auto state = VaultState::unlocked(std::move(backups), service_.deviceTrustInfo(), level,
                                      service_.serverPort());
    if (auto notice = service_.takeMountNotice()) state.message = std::move(*notice);
    return state;
}

void VaultController::endOvertaken() {
    QMetaObject::invokeMethod(this, [this] { replaceProgressByLocked(); }, Qt::QueuedConnection);
}

// Replaces progress only: when the lock has already published its own state, perhaps with a
// reason, that one stays.
void VaultController::replaceProgressByLocked() {
    if (state_.kind != VaultState::Kind::Working) return;
    state_ = VaultState::of(VaultState::Kind::Locked);
    emit stateChanged();
}

// The count is compared on the controller's thread, just before the state changes, because a lock
// may be added after the service has unlocked. The timers start in the same call; queued
// separately, their start could land after the lock's stop.
void VaultController::publishUnlocked(VaultState unlocked, std::uint64_t locksBefore) {
    QMetaObject::invokeMethod(
        this,
        [this, locksBefore, unlocked = std::move(unlocked)]() mutable {
            if (!noLockSince(locksBefore)) {
                // Without phrases this was an unlock or a recovery, and plain Locked loses
                // nothing.
                if (unlocked.backupMnemonics.empty()) return replaceProgressByLocked();
                // A creation's phrases exist nowhere else: they stay on the locked state.
                state_ = VaultState::error(kCreatedThenLockedMessage, VaultState::Kind::Locked);
                state_.backupMnemonics = std::move(unlocked.backupMnemonics);
                emit stateChanged();
                return;
            }
            autoLockTimer_.start();
            driveWatchTimer_.start();
            state_ = std::move(unlocked);
            emit stateChanged();
        },
        Qt::QueuedConnection);
}

void VaultController::handle(vaultevent::CheckVaultStatus) {
    try {
        publish(VaultState::of(service_.isVaultCreated() ? VaultState::Kind::Locked
                                                         : VaultState::Kind::NoVault));
    } catch (const std::exception& e) {
        // A vault.json that cannot be used (another program replaced it) is said, not hidden.
        publish(VaultState::error(describeError(e), VaultState::Kind::Locked));
    }
}

// Creation ends unlocked, so the service gets a callback that tells whether a lock came since.
// VaultCreatedButNotMounted must be caught before std::exception, or the backup phrases it carries
// would be lost.
void VaultController::handle(vaultevent::CreateVault event, std::uint64_t locksBefore) {
    publish(VaultState::working(kCreatingMessage));
    try {
        auto backups = service_.createVault(event.password, event.level,
                                            [this, locksBefore] { return noLockSince(locksBefore); });
        cleanse(event.password);
        publishUnlocked(unlockedState(std::move(backups), event.level), locksBefore);
    } catch (const VaultCreatedButNotMounted& e) {
        // The vault exists but is not mounted: the phrases ride on the error so the screen can
        // still show them once.
        cleanse(event.password);
        auto state = noLockSince(locksBefore)
                         ? VaultState::error(kCreateFailedPrefix + describeError(e), VaultState::Kind::NoVault)
                         : VaultState::error(kCreatedThenLockedMessage, VaultState::Kind::Locked);
        state.backupMnemonics = e.backupMnemonics;
        publish(std::move(state));
    } catch (const std::exception& e) {
        cleanse(event.password);
        publish(VaultState::error(kCreateFailedPrefix + describeError(e), VaultState::Kind::NoVault));
    }
}

// Besides success there are three ends: false from the service means a wrong password,
// UnlockOvertakenByLock means a lock came first and is no error to show, and other exceptions give
// a failure text. The password is wiped on each of these before the result is published.
void VaultController::handle(vaultevent::UnlockWithPassword event, std::uint64_t locksBefore) {
    publish(VaultState::working(kUnlockingMessage));
    try {
        const bool unlocked = service_.unlockWithPassword(
            event.password, [this, locksBefore] { return noLockSince(locksBefore); });
        cleanse(event.password);
        if (!unlocked) {
            publish(VaultState::error(kWrongPasswordMessage, VaultState::Kind::Locked));
            return;
        }
        publishUnlocked(unlockedState({}, service_.authLevel()), locksBefore);
    } catch (const UnlockOvertakenByLock&) {
        cleanse(event.password);
        endOvertaken();
    } catch (const std::exception& e) {
        cleanse(event.password);
        const std::string text = describeError(e);
        // describeError() may put a prefix before the message, so the text is searched, not
        // compared, and the message is then shown alone.
        if (text.find(kWinFspMissing) != std::string::npos) {
            publish(VaultState::error(kWinFspMissing, VaultState::Kind::Locked));
        } else {
            publish(VaultState::error(kUnlockFailedPrefix + text, VaultState::Kind::Locked));
        }
    }
}

void VaultController::handle(vaultevent::UnlockWithMasterKey event, std::uint64_t locksBefore) {
    publish(VaultState::working(kMasterKeyUnlockingMessage));
    try {
        service_.unlockWithMasterKey(event.key,
                                     [this, locksBefore] { return noLockSince(locksBefore); });
        event.key.wipe();
        publishUnlocked(unlockedState({}, 4), locksBefore);
    } catch (const UnlockOvertakenByLock&) {
        event.key.wipe();
        endOvertaken();
    } catch (const std::exception& e) {
        event.key.wipe();
        publish(VaultState::error(kDirectUnlockFailedPrefix + describeError(e), VaultState::Kind::Locked));
    }
}

// The remembered kind was read by add() before this handler ran; by now Working has been
// published. A refused or failed recovery returns to it, so one begun at NoVault ends at NoVault
// and not at Locked.
void VaultController::handle(vaultevent::RecoverWithMnemonics event, VaultState::Kind remembered,
                             std::uint64_t locksBefore) {
    publish(VaultState::working(kRecoveringMessage));
    try {
        const bool recovered = service_.recoverWithMnemonics(
            event.mnemonics, [this, locksBefore] { return noLockSince(locksBefore); });
        for (auto& m : event.mnemonics) cleanse(m);
        if (!recovered) {
            publish(VaultState::error(kRecoveryRefusedMessage, remembered));
            return;
        }
        publishUnlocked(unlockedState({}, 4), locksBefore);
    } catch (const UnlockOvertakenByLock&) {
        for (auto& m : event.mnemonics) cleanse(m);
        endOvertaken();
    } catch (const std::exception& e) {
        for (auto& m : event.mnemonics) cleanse(m);
        publish(VaultState::error(kRecoveryFailedPrefix + describeError(e), remembered));
    }
}

void VaultController::handle(vaultevent::LockVault event) {
    stopAutoLock();
    // Tested first, because the event for a lost drive sets immediate as well and would otherwise
    // take the last branch, which reports no saved or lost files.
    if (event.driveLost) {
        const auto outcome = service_.lockLostDrive();
        event.reason = driveLostMessage(outcome.saved, outcome.lost);
    } else if (!event.immediate) {
        try {
            service_.lockVault([this](std::size_t pending) { publish(VaultState::working(savingMessage(pending))); });
        } catch (const UnsavedWritesError& e) {
            if (event.force) {
                // What could be saved is; the rest is named rather than holding the lock.
                service_.lockVaultNow();
                // A lock that says why it happened keeps saying so.
                event.reason = (event.reason.empty() ? "" : event.reason + " ") +
                               lockedAnywayMessage(e.files());
            } else {
                // The vault stays unlocked, so the timers stopped at the top must run again, or
                // neither inactivity nor a lost drive would lock it later.
                startAutoLock();
                const bool open = dynamic_cast<const OpenFilesError*>(&e) != nullptr;
                publish(VaultState::error(
                    open ? openFilesMessage(e.files()) : unsavedMessage(e.files()),
                    VaultState::Kind::Unlocked));
                return;
            }
        }
    } else {
        service_.lockVaultNow();
    }
    publish(event.reason.empty() ? VaultState::of(VaultState::Kind::Locked)
                                 : VaultState::error(event.reason, VaultState::Kind::Locked));
}

// Only a failure to forget the keys is swallowed. An exception from the lock or the wipe goes to
// the catch in add(), which publishes an error with kind Locked instead of NoVault.
void VaultController::handle(vaultevent::ResetVault) {
    stopAutoLock();
    // Nothing written now belongs in a vault about to be wiped, and the unmount must be over
    // before the wipe, or uploads still under way would bring files back.
    service_.lockVaultNow();
    service_.wipeVaultFiles();
    try {
        service_.forgetVaultKeys();
    } catch (const std::exception& e) {
        // A reset never reports failure; the setup screen follows regardless.
    }
    publish(VaultState::of(VaultState::Kind::NoVault));
}

void VaultController::driveWatchTick() {
    if (service_.isDriveLost()) {
        // Stopped at once on this thread: the lock handler stops it only through the queue, and a
        // tick before that would add a second lock.
        driveWatchTimer_.stop();
        add(vaultevent::LockVault{
            .immediate = true, .reason = kDriveLostMessage, .driveLost = true});
    }
}

// A setting of 0 or less turns auto-lock off, and without a master key or a recorded activity
// nothing is measured. With 5 minutes set, 4:59 of quiet waits for a later tick and 5:00 locks.
void VaultController::autoLockTick() {
    try {
        const auto minutes = preferences_.autoLockMinutes();
        if (minutes <= 0 || !service_.hasMasterKey()) return;
        const auto last = service_.lastActivity();
        if (!last) return;
        // Nobody is there to close a file or to wait: the lock goes ahead and names what it
        // could not save.
        if (now_() - *last >= std::chrono::minutes(minutes))
            add(vaultevent::LockVault{.force = true});
    } catch (const std::exception& e) {
        // A timer slot must not throw (it would end the process); the next tick tries again.
        std::cout << "Auto-lock check failed: " << e.what() << std::endl;
    }
}

}  // namespace quillvex
