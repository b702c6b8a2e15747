/*
 * Carries process signals from the handler into the Qt event loop through a pipe. onProcessSignal
 * writes the signal number as one byte, the notifier's slot drains the pipe and hands each number
 * to onSignal, and that asks the controller to lock. For a stopping signal, quitOnceLocked then
 * follows stateChanged until the vault has settled and calls quit_. stopping_ tells a first
 * request from a repeated one; quitting_ keeps later state changes from calling quit_ again.
 */
#include "desktop/StopSignals.h"

#include <QSocketNotifier>
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#endif

#include "controller/VaultController.h"

namespace quillvex {

#ifndef _WIN32
namespace {

// The write end is the handler's only business; one per process, as signals are.
int signalPipe[2] = {-1, -1};
constexpr std::array<int, 5> kSignals{SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2};

extern "C" void onProcessSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(signalPipe[1], &number, 1);
    errno = saved;
}

}  // namespace
#endif

StopSignals::StopSignals(VaultController& controller, std::function<void()> quit, QObject* parent)
    : QObject(parent), controller_(controller), quit_(std::move(quit)) {
#ifndef _WIN32
    // Made once and kept for the process, so a later object reuses it. O_NONBLOCK ends the read
    // loop on an empty pipe and keeps the handler from blocking on a full one.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Stop signals unavailable");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (::read(signalPipe[0], &number, 1) == 1) onSignal(number);
    });
    struct sigaction action {};
    action.sa_handler = onProcessSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
#endif
}

StopSignals::~StopSignals() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
#endif
}

void StopSignals::onSignal(int signal) {
#ifndef _WIN32
    if (signal == SIGUSR1 || signal == SIGUSR2) {
        controller_.add(vaultevent::LockVault{.force = signal == SIGUSR2});
        return;
    }
#endif
    if (stopping_) {
        // Asked twice: whatever the lock still waits for, the process ends now; what the
        // drive holds is still saved on the way out where it can be.
        quitting_ = true;
        quit_();
        return;
    }
    stopping_ = true;
    const VaultState& state = controller_.state();
    // Working is not settled yet, so it takes the waiting path below even though the vault is not
    // unlocked.
    if (!state.isUnlocked() && state.kind != VaultState::Kind::Working) {
        quitting_ = true;
        quit_();
        return;
    }
    std::printf("Locking the vault before quitting.\n");
    std::fflush(stdout);
    // Connected before the lock is requested, so a state change during add() is not missed.
    connect(&controller_, &VaultController::stateChanged, this, &StopSignals::quitOnceLocked);
    controller_.add(vaultevent::LockVault{.force = true});
}

void StopSignals::quitOnceLocked() {
    const VaultState& state = controller_.state();
    if (quitting_ || state.isUnlocked() || state.kind == VaultState::Kind::Working) return;
    quitting_ = true;
    quit_();
}

}  // namespace quillvex
