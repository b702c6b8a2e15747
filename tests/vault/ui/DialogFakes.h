/*
 * Stands in for the vault service and the window that VaultDialogActions calls, so that dialog
 * code runs without a vault, a mount or a server. A test sets the answer fields first, passes on
 * the callbacks from services(), and afterwards reads what they recorded. One check is real:
 * openRefusal looks at actual folders.
 */
#pragma once

#include <QString>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "recovery/ui/EventLoop.h"
#include "vault/VaultFolder.h"
#include "vault/VaultService.h"
#include "vault/ui/VaultDialogActions.h"

namespace quillvex {

/// Recording stand-ins for the vault service and the window behind the vault dialogs.
struct DialogFakes {
    struct Switch {
        std::filesystem::path folder;
        std::string driveLetter;
    };
    struct Notice {
        QString text;
        bool isError;
    };

    std::mutex mutex;  // the blocking members run on worker threads
    std::filesystem::path vaultPath = "/home/owner/Data";
    std::string driveLetter = "V:";
    // Matched by path equality and not on disk, so "/a/b" and "/a/b/" count as different folders.
    std::vector<std::filesystem::path> foldersHoldingVaults;
    std::vector<Switch> switches;
    // Empty means that the switch succeeds; other text is thrown as a runtime_error. createError
    // works the same way.
    std::string switchError;
    bool connects = true;
    bool joins = true;
    std::vector<SecretString> createdPhrases{"alpha one", "bravo two", "charlie three"};
    std::string createError;
    // Wins over createError, and the exception then carries createdPhrases.
    bool onlyMountFails = false;
    std::vector<std::string> passwordsSeen;
    std::vector<int> levelsSeen;
    std::vector<int> portsSeen;

    // This and the two lists below are filled without the mutex, so their callbacks must run on
    // the thread that reads them.
    std::vector<VaultEvent> events;
    std::vector<Notice> notices;
    std::vector<std::vector<SecretString>> phraseDialogs;

    // The callbacks hold a pointer to this object, so it must outlive the returned services.
    VaultDialogActions::Services services() {
        VaultDialogActions::Services s;
        s.vaultPath = [this] { return vaultPath; };
        s.driveLetter = [this] { return driveLetter; };
        s.folderHoldsVault = [this](const std::filesystem::path& folder) {
            return std::find(foldersHoldingVaults.begin(), foldersHoldingVaults.end(), folder) !=
                   foldersHoldingVaults.end();
        };
        // The real check: what it refuses is decided on real folders.
        s.openRefusal = [](const std::filesystem::path& folder) {
            return vaultfolder::openRefusal(folder);
        };
        s.switchToLocalFolder = [this](const std::filesystem::path& folder,
                                       const std::string& letter) {
            std::lock_guard lock(mutex);
            // Recorded before the throw, so a failed switch still shows up as an attempt.
            switches.push_back({folder, letter});
            if (!switchError.empty()) throw std::runtime_error(switchError);
        };
        s.testFtpConnection = [this](const FtpSettings& settings) {
            std::lock_guard lock(mutex);
            portsSeen.push_back(settings.port);
            return connects;
        };
        s.joinFtpVault = [this](std::string_view password, const std::string&, const FtpSettings&) {
            std::lock_guard lock(mutex);
            // Stored as a string of its own, because the view may not be valid after the call.
            passwordsSeen.emplace_back(password);
            return joins;
        };
        s.createFtpVault = [this](std::string_view password, int level, const std::string&,
                                  const FtpSettings&) {
            std::lock_guard lock(mutex);
            passwordsSeen.emplace_back(password);
            levelsSeen.push_back(level);
            if (onlyMountFails) throw VaultCreatedButNotMounted("mount failed", createdPhrases);
            if (!createError.empty()) throw std::runtime_error(createError);
            return createdPhrases;
        };
        s.sendVaultEvent = [this](VaultEvent event) { events.push_back(std::move(event)); };
        s.showNotice = [this](const QString& text, bool isError) {
            notices.push_back({text, isError});
        };
        s.showRecoveryPhrases = [this](const std::vector<SecretString>& phrases) {
            // Copies the phrases, as the reference is only sure to hold during the call.
            phraseDialogs.emplace_back(phrases.begin(), phrases.end());
        };
        return s;
    }

    // True only if exactly one event was sent in all and it is of this type, so a repeated or
    // additional event fails the check too.
    template <typename Event>
    bool sent() const {
        return events.size() == 1 && std::holds_alternative<Event>(events[0]);
    }
};

}  // namespace quillvex
