// A real mount on this machine: the vault's WebDAV server, the system's rclone and FUSE,
// driven through the same objects as the application.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "MountTestDoubles.h"
#include "crypto/CryptoEngine.h"
#include "mount/DavMountServer.h"
#include "mount/VaultBackendFactory.h"
#include "mount/VaultMounter.h"
#include "platform/linux/FuseDriveMounter.h"
#include "platform/linux/FuseMountTable.h"
#include "platform/linux/LinuxNativeHost.h"
#include "platform/linux/PosixProcessRunner.h"
#include "profile/PreferenceKeys.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "store/ftp/FtpStorageBackend.h"
#include "store/ftp/FtpTestServer.h"
#include "support/LoopbackHttp.h"
#include "support/TempDir.h"

namespace quillvex {
namespace {

namespace fs = std::filesystem;

const std::string kMarker = "plaintext-marker-7f3a";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
    out.close();
    ASSERT_TRUE(out) << "writing " << file;
}

// Ids of the rclone processes whose command line names `mountPoint`.
std::vector<pid_t> rcloneProcessesOn(const fs::path& mountPoint) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        auto cmdline = readAll(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find("rclone") != std::string::npos &&
            cmdline.find(" " + mountPoint.string() + " ") != std::string::npos) {
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

class FuseMountIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        options_ = FuseDriveMounter::defaultOptions();
        options_.mountRoot = dir_.path() / "mounts";
        options_.cacheRoot = dir_.path() / "cache";
        auto runner = std::make_shared<PosixProcessRunner>();
        auto driveMounter = std::make_shared<FuseDriveMounter>(runner, options_);
        if (!driveMounter->isWinFspInstalled()) {
            GTEST_SKIP() << "FUSE cannot be used here: /dev/fuse is not usable or fusermount3 "
                            "is missing";
        }
        try {
            driveMounter->ensureRclone();
        } catch (const std::exception& error) {
            GTEST_SKIP() << error.what();
        }
        preferences_ = makePreferences(dir_.path());
        preferences_->setText(prefkeys::kVaultPath, vault().string());
        preferences_->setText(prefkeys::kDriveLetter, "Q:");
        DavServerOptions serverOptions;
        serverOptions.activityLog = [](std::string_view) {};
        server_ = std::make_unique<VaultDavServer>(store_, host_, crypto_, serverOptions);
        mounter_ = std::make_unique<VaultMounter>(
            preferences_, std::make_shared<DavMountServer>(*server_), driveMounter,
            std::make_shared<LinuxNativeHost>(), VaultBackendFactory::fromProfile);
        mountPoint_ = options_.mountRoot / "Q";
    }

    void TearDown() override {
        if (mounter_) {
            mounter_->unmountVault();
        }
    }

    fs::path vault() const { return dir_.path() / "vault"; }

    TempDir dir_;
    FuseDriveMounter::Options options_;
    CryptoEngine crypto_;
    LinuxNativeHost host_;
    VaultStore store_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::unique_ptr<VaultDavServer> server_;
    std::unique_ptr<VaultMounter> mounter_;
    fs::path mountPoint_;
    SecureBytes key_ = CryptoEngine().randomKey();
};

TEST_F(FuseMountIntegrationTest, FilesWrittenThroughTheDriveAreSealedAndSurviveRemount) {
    mounter_->mountVault(key_);
    ASSERT_TRUE(FuseMountTable::isAnswering(mountPoint_));

    // cp from outside into a nested folder
    const auto source = dir_.path() / "source.txt";
    std::string copied;
    for (int i = 0; i < 2000; ++i) copied += kMarker + " line " + std::to_string(i) + "\n";
    writeAll(source, copied);
    fs::create_directories(mountPoint_ / "docs" / "deep");
    PosixProcessRunner runner;
    ASSERT_EQ(
        runner.run({"cp", {source.string(), (mountPoint_ / "docs/deep/copied.txt").string()}}), 0);

    // append, then move the file into another folder
    writeAll(mountPoint_ / "log.txt", kMarker + " first\n");
    {
        std::ofstream log(mountPoint_ / "log.txt", std::ios::app);
        log << kMarker << " second\n";
    }
    fs::rename(mountPoint_ / "log.txt", mountPoint_ / "docs" / "log-moved.txt");

    // an editor's save: write a temporary file, then rename it over the original
    writeAll(mountPoint_ / "notes.txt", kMarker + " draft");
    writeAll(mountPoint_ / ".notes.txt.tmp", kMarker + " final");
    fs::rename(mountPoint_ / ".notes.txt.tmp", mountPoint_ / "notes.txt");

    // create and delete
    writeAll(mountPoint_ / "scratch.txt", kMarker + " scratch");
    ASSERT_TRUE(fs::remove(mountPoint_ / "scratch.txt"));

    EXPECT_EQ(readAll(mountPoint_ / "docs/log-moved.txt"),
              kMarker + " first\n" + kMarker + " second\n");

    mounter_->saveWrites({});
    mounter_->unmountVault();
    EXPECT_FALSE(FuseMountTable::isMounted(mountPoint_));
    EXPECT_FALSE(fs::exists(mountPoint_));
    EXPECT_FALSE(fs::exists(options_.cacheRoot / "vfs-Q")) << "plain cache left behind";
    EXPECT_THAT(rcloneProcessesOn(mountPoint_), ::testing::IsEmpty());
    EXPECT_EQ(mounter_->serverPort(), std::nullopt);

    // On disk: only sealed items, named by uuid, with no trace of names or contents.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    int blobs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(vault())) {
        if (!entry.is_regular_file()) continue;
        const auto content = readAll(entry.path());
        EXPECT_EQ(content.find("plaintext-marker"), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("copied.txt"), std::string::npos) << entry.path();
        if (entry.path().parent_path() == vault() / "data") {
            EXPECT_TRUE(std::regex_match(entry.path().filename().string(), uuid)) << entry.path();
            ++blobs;
        } else {
            EXPECT_EQ(entry.path(), vault() / "metadata.json.enc");
        }
    }
    EXPECT_EQ(blobs, 3);  // copied.txt, log-moved.txt, notes.txt

    mounter_->mountVault(key_);
    EXPECT_EQ(readAll(mountPoint_ / "docs/deep/copied.txt"), copied);
    EXPECT_EQ(readAll(mountPoint_ / "docs/log-moved.txt"),
              kMarker + " first\n" + kMarker + " second\n");
    EXPECT_EQ(readAll(mountPoint_ / "notes.txt"), kMarker + " final");
    EXPECT_FALSE(fs::exists(mountPoint_ / "scratch.txt"));
    EXPECT_FALSE(fs::exists(mountPoint_ / "log.txt"));
}

TEST_F(FuseMountIntegrationTest, SecondMountReplacesTheFirstRclone) {
    mounter_->mountVault(key_);
    writeAll(mountPoint_ / "kept.txt", kMarker);
    mounter_->mountVault(key_);

    EXPECT_EQ(rcloneProcessesOn(mountPoint_).size(), 1u);
    EXPECT_TRUE(FuseMountTable::isAnswering(mountPoint_));
    EXPECT_EQ(readAll(mountPoint_ / "kept.txt"), kMarker);
}

TEST_F(FuseMountIntegrationTest, MountAfterRcloneDiedReleasesTheDeadMount) {
    mounter_->mountVault(key_);
    writeAll(mountPoint_ / "before.txt", kMarker);
    mounter_->saveWrites({});
    mounter_->unmountVault();
    mounter_->mountVault(key_);
    const auto pids = rcloneProcessesOn(mountPoint_);
    ASSERT_EQ(pids.size(), 1u);
    kill(pids[0], SIGKILL);
    for (int i = 0; i < 100 && !rcloneProcessesOn(mountPoint_).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(FuseMountTable::isMounted(mountPoint_));
    ASSERT_FALSE(FuseMountTable::isAnswering(mountPoint_)) << "the mount did not die";

    mounter_->mountVault(key_);
    EXPECT_TRUE(FuseMountTable::isAnswering(mountPoint_));
    EXPECT_EQ(readAll(mountPoint_ / "before.txt"), kMarker);
}

// The remote-control address rclone was started with, from its command line.
std::string controlAddress(pid_t rclone) {
    auto cmdline = readAll("/proc/" + std::to_string(rclone) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    std::smatch match;
    return std::regex_search(cmdline, match, std::regex(R"(--rc-addr (\S+))")) ? match[1].str()
                                                                               : "";
}

// A web page or another program on this machine can reach the port but not the secret.
TEST_F(FuseMountIntegrationTest, ControlPortRefusesRequestsWithoutTheMountsCredentials) {
    mounter_->mountVault(key_);
    const auto pids = rcloneProcessesOn(mountPoint_);
    ASSERT_EQ(pids.size(), 1u);
    const auto address = controlAddress(pids[0]);
    ASSERT_THAT(address, ::testing::StartsWith("127.0.0.1:"));
    // No credentials, and a guess at them ("quillvex:guess").
    for (const std::map<std::string, std::string>& credentials :
         {std::map<std::string, std::string>{},
          std::map<std::string, std::string>{{"Authorization", "Basic cXVpbGx2ZXg6Z3Vlc3M="}}}) {
        EXPECT_EQ(testing::httpRequest("POST", "http://" + address + "/core/quit", "", credentials)
                      .status,
                  401u)
            << (credentials.empty() ? "without credentials" : "with a guess");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(FuseMountTable::isAnswering(mountPoint_)) << "the drive is still there";
}

// A file where the mount point should be: no folder can be made there.
TEST_F(FuseMountIntegrationTest, FailedMountLeavesNothingServed) {
    fs::create_directories(mountPoint_.parent_path());
    writeAll(mountPoint_, "keep");
    EXPECT_THROW(mounter_->mountVault(key_), std::runtime_error);
    EXPECT_EQ(mounter_->serverPort(), std::nullopt);
    EXPECT_EQ(server_->port(), 0);
    EXPECT_EQ(readAll(mountPoint_), "keep");
    EXPECT_THAT(rcloneProcessesOn(mountPoint_), ::testing::IsEmpty());
}

// The alarm's unmount: within a second writes through the drive fail, the cache with its
// plain contents is gone, and nothing written at the last moment reaches the vault.
TEST_F(FuseMountIntegrationTest, ImmediateUnmountStopsAContinuousWriterWithinASecond) {
    mounter_->mountVault(key_);
    // In a folder of the drive, as a program walking its tree writes: once the drive is gone
    // the path leads nowhere.
    fs::create_directory(mountPoint_ / "inbox");
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<std::int64_t> lastSuccessNs{0};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            std::ofstream out(mountPoint_ / "inbox" / ("burst-" + std::to_string(i) + ".txt"));
            out << kMarker;
            out.close();
            if (out) {
                ++written;
                lastSuccessNs = std::chrono::steady_clock::now().time_since_epoch().count();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    while (written < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto alarm = std::chrono::steady_clock::now();
    mounter_->unmountVault();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    stop = true;
    writer.join();

    const auto lastSuccess = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastSuccessNs.load()));
    EXPECT_LT(lastSuccess - alarm, std::chrono::seconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - alarm, std::chrono::seconds(3));
    EXPECT_EQ(mounter_->serverPort(), std::nullopt);
    EXPECT_FALSE(fs::exists(options_.cacheRoot / "vfs-Q")) << "plain cache left behind";
    // Nor can the writer go on in the plain folder beneath, even by making its folder again.
    std::error_code error;
    fs::create_directories(mountPoint_ / "inbox", error);
    EXPECT_FALSE(fs::exists(mountPoint_ / "inbox")) << "the mount point took a new folder";
    // All written within rclone's write-back delay, so still in its cache at the alarm: none
    // of them may reach the vault.
    mounter_->mountVault(key_);
    EXPECT_TRUE(!fs::exists(mountPoint_ / "inbox") || fs::is_empty(mountPoint_ / "inbox"));
}

TEST_F(FuseMountIntegrationTest, DriveReleasedFromOutsideIsNoticed) {
    mounter_->mountVault(key_);
    EXPECT_FALSE(mounter_->isDriveLost());
    PosixProcessRunner runner;
    ASSERT_EQ(runner.run({"fusermount3", {"-u", mountPoint_.string()}}), 0);
    bool lost = false;
    for (int i = 0; i < 50 && !lost; ++i) {
        lost = mounter_->isDriveLost();
        if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(lost);
}

/// Another user's server on [::1] at the port of the vault's server (which listens on
/// 127.0.0.1 only), there before rclone starts: it counts the connections it gets.
class Ipv6Squatter {
  public:
    explicit Ipv6Squatter(std::uint16_t port) : fd_(::socket(AF_INET6, SOCK_STREAM, 0)) {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        listening_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~Ipv6Squatter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return listening_; }
    int connections() const { return connections_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) != 1) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            ++connections_;
            ::close(client);  // what it would have served does not matter: nothing may come
        }
    }

    int fd_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

/// The platform's drive mounter, with the squatter in place before each mount starts rclone.
class SquattedDriveMounter : public DriveMounter {
  public:
    explicit SquattedDriveMounter(std::shared_ptr<DriveMounter> inner) : inner_(std::move(inner)) {}
    bool isWinFspInstalled() override { return inner_->isWinFspInstalled(); }
    std::filesystem::path ensureRclone() override { return inner_->ensureRclone(); }
    void mount(const DriveLetter& drive, const DriveServer& server,
               const std::filesystem::path& rclone) override {
        squatter.emplace(server.port);
        inner_->mount(drive, server, rclone);
    }
    void saveWrites(const SaveProgress& progress, const UnchangedCheck& unchanged) override {
        inner_->saveWrites(progress, unchanged);
    }
    void unmount(const DriveLetter& drive) noexcept override { inner_->unmount(drive); }
    std::optional<std::string> takeMountNotice() override { return inner_->takeMountNotice(); }
    bool isDriveLost() override { return inner_->isDriveLost(); }
    std::vector<HeldWrite> heldWrites() override { return inner_->heldWrites(); }

    std::optional<Ipv6Squatter> squatter;

  private:
    std::shared_ptr<DriveMounter> inner_;
};

TEST_F(FuseMountIntegrationTest, AServerOnIpv6LoopbackAtTheSamePortGetsNothing) {
    auto squatted = std::make_shared<SquattedDriveMounter>(
        std::make_shared<FuseDriveMounter>(std::make_shared<PosixProcessRunner>(), options_));
    mounter_ = std::make_unique<VaultMounter>(
        preferences_, std::make_shared<DavMountServer>(*server_), squatted,
        std::make_shared<LinuxNativeHost>(), VaultBackendFactory::fromProfile);
    mounter_->mountVault(key_);
    ASSERT_TRUE(squatted->squatter);
    if (!squatted->squatter->listening()) GTEST_SKIP() << "no IPv6 loopback address here";

    // Reads, writes and the read-only cover of a save: both of rclone's mounts at work.
    writeAll(mountPoint_ / "note.txt", kMarker + " written");
    fs::create_directories(mountPoint_ / "folder");
    EXPECT_EQ(readAll(mountPoint_ / "note.txt"), kMarker + " written");
    mounter_->saveWrites({});
    EXPECT_EQ(readAll(mountPoint_ / "note.txt"), kMarker + " written");
    EXPECT_TRUE(fs::is_directory(mountPoint_ / "folder"));
    mounter_->unmountVault();
    EXPECT_EQ(squatted->squatter->connections(), 0) << "rclone went to [::1]";
}

// A lock while a large copy still sits in rclone's cache, on an FTP vault that takes
// uploads slowly: new writes through the drive fail from the start of the saving, which waits
// for every file, reporting how many wait; every file written before is there at the next
// mount, and nothing tried after.
TEST_F(FuseMountIntegrationTest, SavingWritesBeforeUnmountKeepsEveryFileOfASlowVault) {
    if (!testing::FtpTestServer::python()) GTEST_SKIP() << "python3 with pyftpdlib is missing";
    const auto root = dir_.path() / "ftp-root";
    fs::create_directories(root);
    testing::FtpTestServer ftp(root, dir_.path());
    ftp.uploadLimit = 256 * 1024;
    ftp.start();
    const auto ftpTemp = dir_.path() / "ftp-temp";
    fs::create_directories(ftpTemp);
    mounter_ = std::make_unique<VaultMounter>(
        preferences_, std::make_shared<DavMountServer>(*server_),
        std::make_shared<FuseDriveMounter>(std::make_shared<PosixProcessRunner>(), options_),
        std::make_shared<LinuxNativeHost>(), [&](const PreferencesStore&) {
            return std::make_shared<FtpStorageBackend>(ftp.settings("vault"),
                                                       std::chrono::seconds(10), ftpTemp);
        });
    mounter_->mountVault(key_);

    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i) {
        contents.push_back(std::string(128 * 1024, static_cast<char>('a' + i)));
        writeAll(mountPoint_ / ("file-" + std::to_string(i) + ".bin"), contents.back());
    }
    std::vector<std::size_t> progress;
    std::vector<std::string> refusedWhileSaving;
    mounter_->saveWrites([&](std::size_t pending) {
        if (progress.empty()) {
            // A new file, a rewrite and an append to a file that waits to be saved.
            for (const auto& [name, mode] :
                 std::vector<std::pair<std::string, std::ios::openmode>>{
                     {"late.bin", std::ios::out},
                     {"file-1.bin", std::ios::out | std::ios::trunc},
                     {"file-2.bin", std::ios::app}}) {
                std::ofstream out(mountPoint_ / name, mode | std::ios::binary);
                out << "late";
                out.close();
                if (!out) refusedWhileSaving.push_back(name);
            }
            EXPECT_FALSE(fs::exists(mountPoint_ / "late.bin"));
        }
        progress.push_back(pending);
    });
    EXPECT_THAT(refusedWhileSaving,
                ::testing::ElementsAre("late.bin", "file-1.bin", "file-2.bin"));
    mounter_->unmountVault();
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.front(), 1u);
    EXPECT_FALSE(FuseMountTable::isMounted(mountPoint_)) << "a mount was left behind";
    EXPECT_THAT(rcloneProcessesOn(mountPoint_), ::testing::IsEmpty());

    mounter_->mountVault(key_);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(readAll(mountPoint_ / ("file-" + std::to_string(i) + ".bin")), contents[i]) << i;
    }
    EXPECT_FALSE(fs::exists(mountPoint_ / "late.bin"));
}

}  // namespace
}  // namespace quillvex
