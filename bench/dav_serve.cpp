// Serves a vault folder, or a vault on an FTP server, over WebDAV on 127.0.0.1 with a fresh
// random key, for benchmarks against other servers and for trying clients by hand. Not part
// of the application.
//
//   dav_serve VAULT_FOLDER [--quiet] [--seed N]
//   dav_serve --ftp PORT REMOTE_PATH [--quiet] [--seed N]   (an FTP server on 127.0.0.1;
//                                        the login from QV_FTP_USER and QV_FTP_PASSWORD)
//
// --seed N first stores an index of N files (in 100 folders) into the empty vault, as a large
// vault has, without N writes: on a local vault each file gets a small sealed blob written
// without flushing; on FTP only the index is stored (the blobs would take N uploads, and a
// write's cost does not depend on them).
//
// Prints the port on the first line of standard output and the address with the server's
// login of this run (http://quillvex:PASSWORD@127.0.0.1:PORT) on the second, then serves until
// SIGINT or SIGTERM.
// The key is never shown: the vault is a throwaway one, readable only while this runs.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "crypto/CryptoEngine.h"
#include "platform/MemoryTuning.h"
#include "platform/NativeHost.h"
#include "store/VaultLayout.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/dav/DavCredential.h"
#include "store/dav/VaultDavServer.h"
#include "store/ftp/FtpStorageBackend.h"
#include "support/VaultSeed.h"

using namespace quillvex;

int main(int argc, char** argv) {
    keepFreedFileBuffers();  // as the application does
    const bool ftp = argc > 1 && std::strcmp(argv[1], "--ftp") == 0;
    const int flagAt = ftp ? 4 : 2;
    if (argc < flagAt) {
        std::cerr << "usage: dav_serve VAULT_FOLDER [--quiet]\n"
                     "       dav_serve --ftp PORT REMOTE_PATH [--quiet]\n";
        return 2;
    }
    bool quiet = false;
    std::size_t seed = 0;
    for (int i = flagAt; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quiet") == 0) quiet = true;
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seed = std::stoul(argv[++i]);
    }
    std::shared_ptr<StorageBackend> backend;
    if (ftp) {
        FtpSettings settings;
        settings.host = "127.0.0.1";
        settings.port = std::atoi(argv[2]);
        settings.username = std::getenv("QV_FTP_USER") ? std::getenv("QV_FTP_USER") : "";
        settings.password = SecureBytes(
            std::string_view(std::getenv("QV_FTP_PASSWORD") ? std::getenv("QV_FTP_PASSWORD") : ""));
        settings.remotePath = argv[3];
        backend = std::make_shared<FtpStorageBackend>(std::move(settings));
    } else {
        backend = std::make_shared<LocalStorageBackend>(argv[1]);
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

    CryptoEngine crypto;
    VaultStore store;
    auto host = makeNativeHost();
    DavServerOptions options;
    if (quiet) options.activityLog = [](std::string_view) {};
    VaultDavServer server(store, *host, crypto, options);
    try {
        const SecureBytes key = crypto.randomKey();
        if (seed > 0) {
            bench::seedVault(
                seed, *backend, key,
                ftp ? std::nullopt
                    : std::optional(std::filesystem::path(argv[1]) / vaultlayout::kDataFolder));
        }
        server.start(key, backend);
    } catch (const std::exception& error) {
        std::cerr << "Cannot serve " << argv[ftp ? 3 : 1] << ": " << error.what() << "\n";
        return 1;
    }
    std::cout << server.port() << '\n'
              << "http://" << DavCredential::kUser << ':' << server.password().view()
              << "@127.0.0.1:" << server.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
