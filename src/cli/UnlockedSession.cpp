#include "cli/UnlockedSession.h"

#include <iostream>
#include <optional>

#include "cli/EventWait.h"
#include "cli/TerminationRequests.h"
#include "controller/VaultController.h"
#include "profile/ServingRecord.h"
#include "store/dav/DavActivity.h"
#include "vault/VaultService.h"

namespace quillvex::cli {
UnlockedSession::UnlockedSession(VaultController& controller, VaultService& service,
                                 std::ostream& out)
    : controller_(controller), service_(service), out_(out) {}

void UnlockedSession::run(const std::optional<std::filesystem::path>& mountPoint,
                          const std::filesystem::path& profileFolder) {
    // Handlers first: whoever reads the address or the serving record may signal at once.
    std::optional<TerminationRequests> requests(std::in_place);
    std::unique_ptr<ServingRecord> record;
    try {
        record = ServingRecord::claim(
            profileFolder, "quillvex-cli", service_.serverPort(),
            mountPoint ? std::optional<std::string>(mountPoint->string()) : std::nullopt);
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
        waitUntil([&] { return TerminationRequests::pending() || !stillOpen(); },
                  std::chrono::milliseconds(100));
        if (!stillOpen()) break;
        // A signal: lock, which first saves what the drive still holds. When that fails the
        // vault stays unlocked and served, and the next signal locks anyway.
        const int request = TerminationRequests::take();
        const int before = published;
        controller_.add(vaultevent::LockVault{
            .force = refused || TerminationRequests::asksToLockAnyway(request)});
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
