#include "cli/UnlockedSession.h"

#include <atomic>
#include <csignal>

#include "app/controller/VaultController.h"
#include "cli/EventWait.h"
#include "vault/VaultService.h"

namespace quillvex::cli {
namespace {

std::atomic<int> receivedSignal{0};

extern "C" void onTerminationSignal(int signal) {
    receivedSignal.store(signal);
}

}  // namespace

UnlockedSession::UnlockedSession(VaultController& controller, VaultService& service,
                                 std::ostream& out)
    : controller_(controller), service_(service), out_(out) {}

void UnlockedSession::run(const std::optional<std::filesystem::path>& mountPoint) {
    // Handlers first: whoever reads the address may signal at once.
    receivedSignal.store(0);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction previousInt {
    }, previousTerm{};
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);

    const auto port = service_.serverPort();
    out_ << "WebDAV: http://127.0.0.1:" << (port ? *port : 0) << "/\n";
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
    for (;;) {
        waitUntil([&] { return receivedSignal.load() != 0 || !stillOpen(); },
                  std::chrono::milliseconds(100));
        if (!stillOpen()) break;
        // A signal: lock, which first saves what the drive still holds. When that fails the
        // vault stays unlocked and served, and the next signal tries again.
        receivedSignal.store(0);
        const int before = published;
        controller_.add(vaultevent::LockVault{});
        waitUntil(
            [&] {
                return published != before && controller_.state().kind != VaultState::Kind::Working;
            },
            std::chrono::milliseconds(100));
        if (!stillOpen()) break;
    }
    QObject::disconnect(connection);
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);

    controller_.waitForIdle();
    out_ << "Vault locked.\n" << std::flush;
}

}  // namespace quillvex::cli
