// VaultService creating and adopting vaults in a directory of a real FTP server (pyftpdlib on
// loopback), with the real WebDAV server serving them; only the drive is left out.

#include <gtest/gtest.h>

#include <regex>

#include "CliUser.h"
#include "mount/DavMountServer.h"
#include "mount/VaultBackendFactory.h"
#include "mount/VaultMounter.h"
#include "platform/NativeHost.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "store/ftp/FtpServerFixture.h"
#include "store/ftp/FtpStorageBackend.h"
#include "support/TempDir.h"
#include "support/TestSecretProtector.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;
using testing::filesUnder;
using testing::getText;
using testing::putText;
using testing::readFileText;

const std::string kServiceVaultPassword = "long enough vault password";
const std::string kServiceMarker = "service-plaintext-a4b2";

/// The server is reached on its address; no drive is mounted on top of it.
class NoDrive : public DriveMounter {
  public:
    bool isWinFspInstalled() override { return true; }
    fs::path ensureRclone() override { return {}; }
    void mount(const DriveLetter&, const DriveServer&, const fs::path&) override {}
    void unmount(const DriveLetter&) noexcept override {}
};

/// One profile's services, wired as the application wires them.
struct Profile {
    explicit Profile(const fs::path& folder)
        : preferences(std::make_shared<PreferencesStore>(folder / "prefs.json",
                                                         testSecretProtector(folder))),
          server(store, *host, crypto, quietServer()),
          mounter(preferences, std::make_shared<DavMountServer>(server),
                  std::make_shared<NoDrive>(), host, VaultBackendFactory::fromProfile),
          service(*preferences, crypto, mounter,
                  [](const FtpSettings& ftp) { return std::make_unique<FtpStorageBackend>(ftp); }) {
    }
    ~Profile() {
        service.lockVault();
    }

    static DavServerOptions quietServer() {
        DavServerOptions options;
        options.activityLog = [](std::string_view) {};
        return options;
    }
    std::string url() const { return std::string(service.serverAddress().view()); }

    CryptoEngine crypto;
    std::shared_ptr<NativeHost> host = makeNativeHost();
    VaultStore store;
    std::shared_ptr<PreferencesStore> preferences;
    VaultDavServer server;
    VaultMounter mounter;
    VaultService service;
};

class FtpVaultServiceTest : public testing::FtpServerFixture {
  protected:
    fs::path remoteVault() const { return serverRoot / "vaults" / "alpha"; }
    std::unique_ptr<Profile> profile(const std::string& name) {
        fs::create_directories(profiles.path() / name);
        return std::make_unique<Profile>(profiles.path() / name);
    }
    TempDir profiles;
};

TEST_F(FtpVaultServiceTest, VaultCreatedOnTheServerIsAdoptedByItsPasswordOnly) {
    auto alice = profile("alice");
    const auto backups =
        alice->service.createFtpVault(kServiceVaultPassword, 2, "Y:", server->settings());
    EXPECT_EQ(backups.size(), 3u);
    ASSERT_TRUE(alice->service.serverPort()) << "a created vault is served at once";
    EXPECT_EQ(putText(alice->url() + "plan.txt", kServiceMarker), 201u);
    const auto aliceKey = alice->service.masterKey();
    ASSERT_TRUE(aliceKey);
    alice->service.lockVault();
    EXPECT_FALSE(alice->service.serverPort());

    const std::regex blobName("data/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::vector<std::string> kinds;
    for (const auto& file : filesUnder(remoteVault())) {
        const std::string content = readFileText(remoteVault() / file);
        EXPECT_EQ(content.find(kServiceMarker), std::string::npos) << file;
        EXPECT_EQ(content.find("plan.txt"), std::string::npos) << file;
        EXPECT_EQ(content.find(kServiceVaultPassword), std::string::npos) << file;
        kinds.push_back(std::regex_match(file.generic_string(), blobName) ? "blob" : file.string());
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"blob", "metadata.json.enc", "vault.json"}));

    auto bob = profile("bob");
    EXPECT_FALSE(bob->service.joinFtpVault("wrong vault password", "X:", server->settings()));
    EXPECT_FALSE(bob->service.isVaultCreated());
    EXPECT_FALSE(bob->service.serverPort());

    ASSERT_TRUE(bob->service.joinFtpVault(kServiceVaultPassword, "X:", server->settings()));
    EXPECT_EQ(bob->service.storageType(), "ftp");
    EXPECT_EQ(bob->service.authLevel(), 2);
    EXPECT_EQ(bob->service.driveLetter(), "X:");
    const auto bobKey = bob->service.masterKey();
    EXPECT_TRUE(bobKey && *bobKey == *aliceKey);
    EXPECT_EQ(getText(bob->url() + "plan.txt"), kServiceMarker);

    // The adopted profile unlocks later by its password, as the creator's does.
    bob->service.lockVault();
    EXPECT_FALSE(bob->service.unlockWithPassword("wrong vault password"));
    ASSERT_TRUE(bob->service.unlockWithPassword(kServiceVaultPassword));
    EXPECT_EQ(getText(bob->url() + "plan.txt"), kServiceMarker);
}

TEST_F(FtpVaultServiceTest, AdoptionFailsCleanlyWithoutAVaultOrAServer) {
    auto alice = profile("alice");
    alice->service.createFtpVault(kServiceVaultPassword, 1, "Y:", server->settings());

    struct Case {
        const char* name;
        FtpSettings settings;
    };
    std::vector<Case> cases;
    cases.push_back({"empty directory", server->settings("vaults/empty")});
    cases.push_back({"nobody listening", server->settings()});
    cases.back().settings.port = closedPort();
    cases.push_back({"wrong FTP password", server->settings()});
    cases.back().settings.password = SecureBytes(std::string_view("not the ftp password"));
    for (const auto& c : cases) {
        auto bob = profile(std::string("bob-") + std::to_string(&c - cases.data()));
        EXPECT_FALSE(bob->service.joinFtpVault(kServiceVaultPassword, "X:", c.settings)) << c.name;
        EXPECT_FALSE(bob->service.isVaultCreated()) << c.name;
        EXPECT_EQ(bob->service.storageType(), "local") << c.name << ": the profile is untouched";
    }
    EXPECT_FALSE(fs::exists(serverRoot / "vaults" / "empty" / "vault.json"));
}

}  // namespace
}  // namespace quillvex
