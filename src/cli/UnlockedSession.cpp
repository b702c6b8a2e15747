#include "cli/UnlockedSession.h"

#include <array>
#include <atomic>
#include <csignal>
#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli/EventWait.h"
#include "controller/VaultController.h"
#include "profile/ServingRecord.h"
#include "store/dav/DavActivity.h"
#include "vault/VaultService.h"

namespace quillvex::cli {
namespace {

std::atomic<int> receivedSignal{0};

#ifdef _WIN32
std::atomic<bool> sessionEnded{false};

// Ctrl+C and Ctrl+Break ask for a lock as SIGINT does. Closing the console, logging off and
// shutting down end the process once this returns, so those wait a little for the lock to save.
BOOL WINAPI onConsoleControl(DWORD event) {
    receivedSignal.store(static_cast<int>(event) + 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        for (int i = 0; i < 40 && !sessionEnded.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return TRUE;
}

/// The console's stop requests, taken over for the session's lifetime.
class TerminationRequests {
  public:
    TerminationRequests() {
        sessionEnded.store(false);
        // A process started in a process group of its own (by a launcher, a scheduler or
        // another program) inherits Ctrl+C switched off; Ctrl+C is how a user locks here.
        SetConsoleCtrlHandler(nullptr, FALSE);
        SetConsoleCtrlHandler(onConsoleControl, TRUE);
    }
    ~TerminationRequests() {
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
        sessionEnded.store(true);
    }
};
#else
extern "C" void onTerminationSignal(int signal) {
    receivedSignal.store(signal);
}

/// SIGINT and SIGTERM, and the lock requests of "quillvex-cli lock" (SIGUSR1, and SIGUSR2 to
/// lock anyway), taken over for the session's lifetime.
class TerminationRequests {
  public:
    TerminationRequests() {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~TerminationRequests() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &previous_[i], nullptr);
    }

  private:
    static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGUSR1, SIGUSR2};
    std::array<struct sigaction, 4> previous_{};
};
#endif

/// Whether the request asks to lock even when what the drive holds cannot be saved.
bool asksToLockAnyway(int request) {
#ifdef _WIN32
    (void)request;
    return false;
#else
    return request == SIGUSR2;
#endif
}

std::string nowText() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

UnlockedSession::UnlockedSession(VaultController& controller, VaultService& service,
                                 std::ostream& out)
    : controller_(controller), service_(service), out_(out) {}

void UnlockedSession::run(const std::optional<std::filesystem::path>& mountPoint,
                          const std::filesystem::path& profileFolder) {
    // Handlers first: whoever reads the address or the serving record may signal at once.
    receivedSignal.store(0);
    std::optional<TerminationRequests> requests(std::in_place);
    std::unique_ptr<ServingRecord> record;
    try {
        ServingRecord::Info info;
#ifdef _WIN32
        info.pid = _getpid();
#else
        info.pid = ::getpid();
#endif
        info.program = "quillvex-cli";
        info.since = nowText();
        if (mountPoint) info.mountPoint = mountPoint->string();
        if (const auto port = service_.serverPort())
            info.address = "http://127.0.0.1:" + std::to_string(*port) + "/";
        record = ServingRecord::claim(profileFolder, std::move(info));
    } catch (const std::exception& e) {
        // Only "status" and "lock" from other shells miss it; the vault is served all the same.
        std::cerr << "The serving record could not be written: " << e.what() << '\n';
    }

    // The address carries the server's login, so that curl and other clients take it as
    // printed; standard output reaches only the user's own terminal or pipe.
    out_ << "WebDAV: " << service_.serverAddress().view() << '\n';
    if (mountPoint) out_ << "Mounted: " << mountPoint->string() << '\n';
    out_ << std::flush;

    // Every state with a message is news: saving progress, a lock that could not save, the
    // reason of a lock nobody asked for.
    int published = 0;
    const auto connection =
        QObject::connect(&controller_, &VaultController::stateChanged, [this, &published] {
            ++published;
            const VaultState& state = controller_.state();
            if (!state.message.empty()) out_ << state.message << '\n' << std::flush;
        });
    const auto stillOpen = [this] {
        const VaultState& state = controller_.state();
        return state.isUnlocked() || state.kind == VaultState::Kind::Working;
    };
    // Polling keeps the signal handler to one atomic store; a tenth of a second is quick
    // enough for a person and costs nothing.
    bool refused = false;
    for (;;) {
        waitUntil([&] { return receivedSignal.load() != 0 || !stillOpen(); },
                  std::chrono::milliseconds(100));
        if (!stillOpen()) break;
        // A signal: lock, which first saves what the drive still holds. When that fails the
        // vault stays unlocked and served, and the next signal locks anyway.
        const int request = receivedSignal.exchange(0);
        const int before = published;
        controller_.add(vaultevent::LockVault{.force = refused || asksToLockAnyway(request)});
        waitUntil(
            [&] {
                return published != before && controller_.state().kind != VaultState::Kind::Working;
            },
            std::chrono::milliseconds(100));
        if (!stillOpen()) break;
        refused = true;
        out_ << kLockAnywayHint << '\n' << std::flush;
    }
    QObject::disconnect(connection);
    requests.reset();

    controller_.waitForIdle();
    record.reset();
    out_ << "Vault locked.\n" << std::flush;
    if (const auto dropped = DavActivity::droppedOutputLines()) {
        std::cerr << dropped << " lines about requests were not written to standard output.\n";
    }
}

}  // namespace quillvex::cli
