// Serves a vault folder, or a vault on an FTP server, over WebDAV on 127.0.0.1 with a fresh
// random key, for benchmarks against other servers and for trying clients by hand. Not part
// of the application.
//
//   dav_serve VAULT_FOLDER [--quiet]
//   dav_serve --ftp PORT REMOTE_PATH [--quiet]   (an FTP server on 127.0.0.1; the login
//                                                 from QV_FTP_USER and QV_FTP_PASSWORD)
//
// Prints the port on the first line of standard output, then serves until SIGINT or SIGTERM.
// The key is never shown: the vault is a throwaway one, readable only while this runs.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/MemoryTuning.h"
#include "platform/NativeHost.h"
#include "store/FtpStorageBackend.h"
#include "store/LocalStorageBackend.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "vault/crypto/CryptoEngine.h"

int main(int argc, char** argv) {
    using namespace quillvex;
    keepFreedFileBuffers();  // as the application does
    const bool ftp = argc > 1 && std::strcmp(argv[1], "--ftp") == 0;
    const int flagAt = ftp ? 4 : 2;
    if (argc < flagAt) {
        std::cerr << "usage: dav_serve VAULT_FOLDER [--quiet]\n"
                     "       dav_serve --ftp PORT REMOTE_PATH [--quiet]\n";
        return 2;
    }
    const bool quiet = argc > flagAt && std::strcmp(argv[flagAt], "--quiet") == 0;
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
        server.start(crypto.randomKey(), backend);
    } catch (const std::exception& error) {
        std::cerr << "Cannot serve " << argv[ftp ? 3 : 1] << ": " << error.what() << "\n";
        return 1;
    }
    std::cout << server.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
