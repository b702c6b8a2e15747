#include "cli/UnlockedSession.h"

#include <atomic>
#include <csignal>

#include "app/controller/VaultController.h"
#include "cli/EventWait.h"
#include "vault/VaultService.h"

namespace quillvex::cli {
namespace {

std::atomic<int> receivedSignal{0};

extern "C" void onTerminationSignal(int signal) { receivedSignal.store(signal); }

}  // namespace

UnlockedSession::UnlockedSession(VaultController& controller, VaultService& service, std::ostream& out)
    : controller_(controller), service_(service), out_(out) {}

void UnlockedSession::run(const std::optional<std::filesystem::path>& mountPoint) {
    // Handlers first: whoever reads the address may signal at once.
    receivedSignal.store(0);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previousInt {}, previousTerm {};
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);

    const auto port = service_.serverPort();
    out_ << "WebDAV: http://127.0.0.1:" << (port ? *port : 0) << "/\n";
    if (mountPoint) out_ << "Mounted: " << mountPoint->string() << '\n';
    out_ << std::flush;

    // Polling keeps the signal handler to one atomic store; a tenth of a second is quick
    // enough for a person and costs nothing.
    waitUntil(
        [this] {
            return receivedSignal.load() != 0 ||
                   controller_.state().kind != VaultState::Kind::Unlocked;
        },
        std::chrono::milliseconds(100));
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);

    if (controller_.state().kind == VaultState::Kind::Unlocked) controller_.add(vaultevent::LockVault{});
    controller_.waitForIdle();
    service_.waitForBackgroundWork();
    out_ << "Vault locked.\n" << std::flush;
}

}  // namespace quillvex::cli
