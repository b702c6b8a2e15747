/*
 * Gives each FTP test its own folder tree and server, plus helpers to look at both sides of a
 * transfer. SetUp creates the folders and starts FtpTestServer with whatever serverFaults returns,
 * so a derived fixture changes the server's behaviour by overriding that one method. Tests then
 * act through backend and compare files on disk directly. When SetUp skips, server stays null and
 * the paths stay empty, so a derived SetUp must stop there.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FtpTestServer.h"
#include "crypto/Bytes.h"
#include "store/ftp/FtpStorageBackend.h"
#include "support/TempDir.h"

namespace quillvex::testing {

/// A fresh server root, a private local temporary folder and a running FTP server per test.
class FtpServerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        static const bool havePython = FtpTestServer::python().has_value();
        if (!havePython) {
            GTEST_SKIP() << "python3 with pyftpdlib (Debian package python3-pyftpdlib) is not "
                            "installed, so no FTP server can run here";
        }
        work_ = std::make_unique<TempDir>();
        serverRoot = work_->path() / "root";
        tempFolder = work_->path() / "tmp";
        std::filesystem::create_directories(serverRoot);
        std::filesystem::create_directories(tempFolder);
        server = std::make_unique<FtpTestServer>(serverRoot, work_->path());
        server->start(serverFaults());
    }

    void TearDown() override {
        // The server goes before the directory it runs in. Plain member destruction would do the
        // reverse, since work_ is declared last.
        server.reset();
        work_.reset();
    }

    /// Faults the server starts with (see ftp_test_server.py).
    virtual std::vector<std::string> serverFaults() const { return {}; }

    FtpStorageBackend backend(std::string remotePath = "vaults/alpha",
                              std::chrono::seconds timeout = std::chrono::seconds(5)) const {
        return FtpStorageBackend(server->settings(std::move(remotePath)), timeout, tempFolder);
    }

    /// Names of whatever the backend left in its local temporary folder.
    std::vector<std::string> leftoverTempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tempFolder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::vector<std::string> namesIn(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order; sorting lets tests compare with an ordered list.
        std::sort(names.begin(), names.end());
        return names;
    }

    /// A loopback port that nobody listens on (bound once to learn a free number, then closed).
    static int closedPort() {
        // Port 0 makes the system pick; the number is read before the acceptor closes on return.
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor bound(
            io, {boost::asio::ip::address_v4::loopback(), 0});
        return bound.local_endpoint().port();
    }

    // A file that cannot be opened gives empty Bytes, the same as an empty file, so a test of
    // zero-length content needs another check that the file exists.
    static Bytes readLocal(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    static void writeLocal(const std::filesystem::path& path, const Bytes& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // Byte i is (i * 31 + seed) mod 256: seed 7 gives 7, 38, 69, and at i = 9 the sum 286 wraps to
    // 30. The pattern repeats after 256 bytes.
    static Bytes patternBytes(std::size_t size, std::uint8_t seed = 7) {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
        return bytes;
    }

    std::filesystem::path serverRoot;
    std::filesystem::path tempFolder;
    std::unique_ptr<FtpTestServer> server;

  private:
    std::unique_ptr<TempDir> work_;
};

}  // namespace quillvex::testing
