#pragma once

#include <QObject>
#include <string>

#include "platform/SessionWatcher.h"

namespace quillvex {

class PreferencesStore;
class VaultController;

/// Locks the vault when the user walks away: the screen locks, the computer is about to
/// sleep, the session ends, each as its setting says (on unless switched off). The lock is
/// the ordinary one that saves what the drive still holds, and goes ahead as auto-lock does,
/// naming the files whose last changes could not be saved; its state says why it happened.
///
/// While the vault is unlocked it holds the watcher's sleep and shutdown delay (for the
/// kinds switched on), so the computer waits for the lock; the delay is released when the
/// vault has locked, or at once when the lock failed, which is said on standard output. An
/// event of a kind switched off since takes the delay again without that kind.
class WalkAwayLock : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kReasonPrefix = "The vault was locked because ";
    static constexpr const char* kLockFailedPrefix =
        "The vault could not be locked before the computer sleeps or shuts down: ";

    /// Starts the watcher; stops it when destroyed.
    WalkAwayLock(VaultController& controller, const PreferencesStore& preferences,
                 SessionWatcher& watcher, QObject* parent = nullptr);
    ~WalkAwayLock() override;

    /// "The vault was locked because the screen locked."
    static std::string reasonMessage(const std::string& reason);

  private:
    void onEvent(SessionEvent event, const std::string& reason);
    void onStateChanged();
    bool switchedOn(SessionEvent event) const;
    /// Takes the delay (again) for the kinds switched on now.
    void holdDelay();

    VaultController& controller_;
    const PreferencesStore& preferences_;
    SessionWatcher& watcher_;
    bool delayHeld_ = false;
    // A lock of ours is under way: later events of the same walk-away add nothing.
    bool locking_ = false;
};

}  // namespace quillvex
