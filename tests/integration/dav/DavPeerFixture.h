#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/dav/DavTestSupport.h"
#include "store/dav/VaultDavServer.h"

namespace quillvex::davtest {

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

/// Runs a shell command line (built from fixed words and our own temporary paths only) and
/// collects its standard output and error.
inline CommandResult runCommand(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> chunk;
    while (const auto read = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        result.output.append(chunk.data(), read);
    }
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool programAvailable(const std::string& name) {
    return runCommand("command -v " + name).exitCode == 0;
}

/// A running server over a fresh vault in a temporary folder, for real clients.
class DavPeerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        DavServerOptions options;
        options.activityLog = [](std::string_view) {};
        server.emplace(store, host, crypto, options);
        server->start(crypto.randomKey(), std::make_shared<LocalStorageBackend>(vault.path()));
        url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
        password = std::string(server->password().view());
    }
    void TearDown() override { server->stop(); }

    TempFolder vault;
    CryptoEngine crypto;
    VaultStore store;
    ScriptedNativeHost host;
    std::optional<VaultDavServer> server;
    /// The address without the login, and the password of the login (user "quillvex"), for
    /// clients that take them apart.
    std::string url;
    std::string password;
};

}  // namespace quillvex::davtest
