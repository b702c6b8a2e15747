// Unlock latency: from the password to a serving vault (Argon2id, rebuilding the master key
// from its SLIP-0039 shares, loading the sealed index, starting the WebDAV server; mounting the
// drive is left out), beside the bare Argon2id derivation it is built on. The goal is at most
// 1.3 times the bare derivation, whatever the vault holds. Argon2id works on several threads,
// so CPU time is counted for the whole process; on a loaded machine it is the steadier figure.
//
// The vaults are filled through bench::seedVault (an index and a sealed blob per file, written
// directly): storing 100,000 files one by one would take longer than everything measured.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "crypto/Base64.h"
#include "mount/DavMountServer.h"
#include "mount/VaultBackendFactory.h"
#include "mount/VaultMounter.h"
#include "platform/linux/KeyFileSecretProtector.h"
#include "platform/linux/LinuxNativeHost.h"
#include "profile/PreferenceKeys.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "support/VaultSeed.h"
#include "vault/VaultService.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

const std::string kPassword = "benchmark vault password";

/// Serving only: the drive is not part of what is measured.
class NoDrive : public DriveMounter {
  public:
    bool isWinFspInstalled() override { return true; }
    fs::path ensureRclone() override { return {}; }
    void mount(const DriveLetter&, const DriveServer&, const fs::path&) override {}
    void unmount(const DriveLetter&) noexcept override {}
};

/// Passes everything to the vault's server and keeps the key and storage of the last start,
/// so that the benchmark can fill the vault the service created under its own master key.
class KeyKeepingServer : public MountServer {
  public:
    explicit KeyKeepingServer(std::shared_ptr<MountServer> server) : server_(std::move(server)) {}

    void start(const SecureBytes& masterKey, std::shared_ptr<StorageBackend> backend) override {
        key_ = masterKey;
        backend_ = backend;
        server_->start(masterKey, std::move(backend));
    }
    void stop() override { server_->stop(); }
    std::uint16_t port() const override { return server_->port(); }
    SecretString password() const override { return server_->password(); }
    void storeFile(std::string_view path, std::istream& content) override {
        server_->storeFile(path, content);
    }
    std::optional<bool> holdsContent(std::string_view path, std::istream& content) override {
        return server_->holdsContent(path, content);
    }
    std::optional<Clock::time_point> lastActivity() const override {
        return server_->lastActivity();
    }

    const SecureBytes& key() const { return key_; }
    StorageBackend& backend() const { return *backend_; }

  private:
    std::shared_ptr<MountServer> server_;
    SecureBytes key_;
    std::shared_ptr<StorageBackend> backend_;
};

/// A locked local vault of the given level holding `files` files of 4 KiB, with the services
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
        preferences_->setText(prefkeys::kVaultPath, vaultFolder().string());
        DavServerOptions quiet;
        quiet.activityLog = [](std::string_view) {};
        server_ = std::make_unique<VaultDavServer>(store_, host_, crypto_, quiet);
        keeper_ = std::make_shared<KeyKeepingServer>(std::make_shared<DavMountServer>(*server_));
        mounter_ = std::make_unique<VaultMounter>(
            preferences_, keeper_, std::make_shared<NoDrive>(), std::make_shared<LinuxNativeHost>(),
            VaultBackendFactory::fromProfile);
        service_ = std::make_unique<VaultService>(*preferences_, crypto_, *mounter_, nullptr);
        service_->createVault(kPassword, level);
        lock();
        bench::seedVault(static_cast<std::size_t>(files), keeper_->backend(), keeper_->key(),
                         vaultFolder() / vaultlayout::kDataFolder);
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
    VaultStore& store() { return store_; }
    const CryptoEngine& crypto() const { return crypto_; }
    Bytes salt() const { return base64::decode(*preferences_->getText(prefkeys::kPasswordSalt)); }
    fs::path vaultFolder() const { return folder_ / "vault"; }
    void lock() { service_->lockVault(); }

  private:
    fs::path folder_;
    CryptoEngine crypto_;
    LinuxNativeHost host_;
    VaultStore store_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::unique_ptr<VaultDavServer> server_;
    std::shared_ptr<KeyKeepingServer> keeper_;
    std::unique_ptr<VaultMounter> mounter_;
    std::unique_ptr<VaultService> service_;
};

/// Unlocks `vault`, failing the benchmark when it does not end up served.
bool unlockServed(benchmark::State& state, LockedVault& vault) {
    if (!vault.service().unlockWithPassword(kPassword)) {
        state.SkipWithError("the password did not unlock the vault");
        return false;
    }
    if (!vault.service().serverPort()) {
        state.SkipWithError("the vault is not served after unlocking");
        return false;
    }
    return true;
}

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void putFileBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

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
        if (!unlockServed(state, vault)) break;
        state.PauseTiming();
        vault.lock();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasswordToServing)
    ->ArgsProduct({{1, 4}, {0, 20000, 100000}})
    ->ArgNames({"level", "files"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

constexpr std::size_t kJournalBytes = 1 << 20;

// A vault that was not locked cleanly: its index journal (about 1 MiB of records, from copies
// of seeded folders) is replayed and stored into the full index while unlocking. Argument:
// files in the index before the copies.
void BM_PasswordToServingAfterCrash(benchmark::State& state) {
    LockedVault vault(1, static_cast<int>(state.range(0)));
    const fs::path indexFile = vault.vaultFolder() / vaultlayout::kIndexName;
    const fs::path journalFile = vault.vaultFolder() / vaultlayout::kJournalName;
    if (!unlockServed(state, vault)) return;
    for (int copy = 0; !fs::exists(journalFile) || fs::file_size(journalFile) < kJournalBytes;
         ++copy) {
        const std::string folder = "/seed/folder " + std::to_string(copy % 100);
        vault.store().copy(folder, "/seed/copy " + std::to_string(copy));
    }
    // What a crash leaves: the full index and the journal, as they are before the lock.
    const Bytes index = fileBytes(indexFile);
    const Bytes journal = fileBytes(journalFile);
    state.counters["journal_KiB"] = static_cast<double>(journal.size()) / 1024;
    vault.lock();
    for (auto _ : state) {
        state.PauseTiming();
        putFileBytes(indexFile, index);
        putFileBytes(journalFile, journal);
        state.ResumeTiming();
        if (!unlockServed(state, vault)) break;
        state.PauseTiming();
        vault.lock();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasswordToServingAfterCrash)
    ->Arg(100000)
    ->ArgName("files")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace quillvex

BENCHMARK_MAIN();
