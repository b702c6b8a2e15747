#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace quillvex {

class VaultController;

/// Turns the signals a desktop session sends into the vault's orderly lock. SIGTERM, SIGINT
/// and SIGHUP (a log-out, a shutdown, `kill`) lock the vault, saving what the drive holds
/// (files that cannot be saved are named, not waited for), then quit; a second one quits at
/// once. SIGUSR1 ("quillvex-cli lock" from a shell) locks and keeps running; SIGUSR2 locks
/// anyway. The handler only writes to a pipe: the lock runs on the event loop. Does nothing
/// on Windows, where the session's end arrives as window messages.
class StopSignals : public QObject {
    Q_OBJECT

  public:
    StopSignals(VaultController& controller, std::function<void()> quit, QObject* parent = nullptr);
    ~StopSignals() override;

  private:
    void onSignal(int signal);
    void quitOnceLocked();

    VaultController& controller_;
    std::function<void()> quit_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool stopping_ = false;
    bool quitting_ = false;
};

}  // namespace quillvex
