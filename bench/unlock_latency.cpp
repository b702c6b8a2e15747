// Unlock latency: from the password to a serving vault (Argon2id, rebuilding the master key
// from its SLIP-0039 shares, loading the sealed index, starting the WebDAV server; mounting the
// drive is left out), beside the bare Argon2id derivation it is built on. The goal is at most
// 1.3 times the bare derivation. Argon2id works on several threads, so CPU time is counted
// for the whole process; on a loaded machine it is the steadier figure.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/PreferenceKeys.h"
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/LinuxNativeHost.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "store/mount/DavMountServer.h"
#include "store/mount/VaultBackendFactory.h"
#include "store/mount/VaultMounter.h"
#include "vault/VaultService.h"
#include "vault/crypto/Base64.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

const std::string kPassword = "benchmark vault password";

/// Serving only: the drive is not part of what is measured.
class NoDrive : public DriveMounter {
  public:
    bool isWinFspInstalled() override { return true; }
    fs::path ensureRclone() override { return {}; }
    void mount(const DriveLetter&, std::uint16_t, const fs::path&) override {}
    void unmount(const DriveLetter&) noexcept override {}
};

/// A locked local vault of the given level holding `files` small files, with the services
/// of one profile wired as the application wires them.
class LockedVault {
  public:
    LockedVault(int level, int files) {
        std::string pattern = (fs::temp_directory_path() / "quillvex-unlock-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        preferences_ = std::make_shared<PreferencesStore>(
            folder_ / "prefs.json",
            std::make_shared<KeyFileSecretProtector>(folder_ / "protection.key"));
        preferences_->setText(prefkeys::kVaultPath, (folder_ / "vault").string());
        DavServerOptions quiet;
        quiet.activityLog = [](std::string_view) {};
        server_ = std::make_unique<VaultDavServer>(store_, host_, crypto_, quiet);
        mounter_ = std::make_unique<VaultMounter>(
            preferences_, std::make_shared<DavMountServer>(*server_), std::make_shared<NoDrive>(),
            std::make_shared<LinuxNativeHost>(), VaultBackendFactory::fromProfile);
        service_ = std::make_unique<VaultService>(*preferences_, crypto_, *mounter_, nullptr);
        service_->createVault(kPassword, level);
        const std::string content(2048, 'x');
        for (int i = 0; i < files; ++i) {
            const std::string path =
                "/folder" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".txt";
            store_.ensureParents(path);
            store_.writeFile(path, std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                             content.size()));
        }
        lock();
    }
    ~LockedVault() {
        lock();
        service_.reset();
        mounter_.reset();
        server_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    VaultService& service() { return *service_; }
    const CryptoEngine& crypto() const { return crypto_; }
    Bytes salt() const { return base64::decode(*preferences_->getText(prefkeys::kPasswordSalt)); }
    void lock() {
        service_->lockVault();
    }

  private:
    fs::path folder_;
    CryptoEngine crypto_;
    LinuxNativeHost host_;
    VaultStore store_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::unique_ptr<VaultDavServer> server_;
    std::unique_ptr<VaultMounter> mounter_;
    std::unique_ptr<VaultService> service_;
};

void BM_BareDeriveKey(benchmark::State& state) {
    LockedVault vault(1, 0);
    const Bytes salt = vault.salt();
    for (auto _ : state) {
        SecureBytes key = vault.crypto().deriveKey(kPassword, salt);
        benchmark::DoNotOptimize(key.data());
    }
}
BENCHMARK(BM_BareDeriveKey)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

// Arguments: authentication level, files in the index.
void BM_PasswordToServing(benchmark::State& state) {
    LockedVault vault(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        if (!vault.service().unlockWithPassword(kPassword)) {
            state.SkipWithError("the password did not unlock the vault");
            break;
        }
        if (!vault.service().serverPort()) {
            state.SkipWithError("the vault is not served after unlocking");
            break;
        }
        state.PauseTiming();
        vault.lock();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasswordToServing)
    ->ArgsProduct({{1, 4}, {0, 500}})
    ->ArgNames({"level", "files"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace quillvex

BENCHMARK_MAIN();
