#include "cli/TerminationRequests.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillvex::cli {
namespace {

std::atomic<int> receivedRequest{0};

#ifdef _WIN32
std::atomic<bool> requestsEnded{false};

// Ctrl+C and Ctrl+Break ask for a lock as SIGINT does. Closing the console, logging off and
// shutting down end the process once this returns, so those wait a little for the lock to save.
BOOL WINAPI onConsoleControl(DWORD event) {
    receivedRequest.store(static_cast<int>(event) + 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        for (int i = 0; i < 40 && !requestsEnded.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return TRUE;
}
#else
extern "C" void onTerminationSignal(int signal) {
    receivedRequest.store(signal);
}
#endif

}  // namespace

TerminationRequests::TerminationRequests() {
    receivedRequest.store(0);
#ifdef _WIN32
    requestsEnded.store(false);
    // A process started in a process group of its own (by a launcher, a scheduler or another
    // program) inherits Ctrl+C switched off; Ctrl+C is how a user stops or locks here.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
#endif
}

TerminationRequests::~TerminationRequests() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    requestsEnded.store(true);
#else
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
#endif
}

bool TerminationRequests::pending() {
    return receivedRequest.load() != 0;
}

int TerminationRequests::take() {
    return receivedRequest.exchange(0);
}

bool TerminationRequests::asksToLockAnyway(int request) {
#ifdef _WIN32
    (void)request;
    return false;
#else
    return request == SIGUSR2;
#endif
}

}  // namespace quillvex::cli
