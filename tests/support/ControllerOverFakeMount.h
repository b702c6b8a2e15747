#pragma once

#include <stdexcept>

#include "controller/VaultController.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferencesStore.h"
#include "support/FakeMountService.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex::testing {

/// A vault controller as the applications build it, over a real vault service in a
/// temporary folder and a mount that only records what it is asked. No FTP.
struct ControllerOverFakeMount {
    ControllerOverFakeMount() {
        preferences.setText(prefkeys::kVaultPath, (dir.path() / "vault").string());
    }

    TempDir dir;
    PreferencesStore preferences{dir.path() / "prefs.json", testSecretProtector(dir.path())};
    CryptoEngine crypto;
    FakeMountService mount;
    VaultService service{preferences, crypto, mount,
                         [](const FtpSettings&) -> std::unique_ptr<StorageBackend> {
                             throw std::runtime_error("no FTP here");
                         }};
    VaultController controller{service, preferences};
};

}  // namespace quillvex::testing
