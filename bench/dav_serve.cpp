// Serves a vault folder over WebDAV on 127.0.0.1 with a fresh random key, for benchmarks
// against other servers and for trying clients by hand. Not part of the application.
//
//   dav_serve VAULT_FOLDER [--quiet]
//
// Prints the port on the first line of standard output, then serves until SIGINT or SIGTERM.
// The key is never shown: the vault is a throwaway one, readable only while this runs.

#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/MemoryTuning.h"
#include "platform/NativeHost.h"
#include "store/LocalStorageBackend.h"
#include "store/VaultStore.h"
#include "store/dav/VaultDavServer.h"
#include "vault/crypto/CryptoEngine.h"

int main(int argc, char** argv) {
    using namespace quillvex;
    keepFreedFileBuffers();  // as the application does
    if (argc < 2) {
        std::cerr << "usage: dav_serve VAULT_FOLDER [--quiet]\n";
        return 2;
    }
    const bool quiet = argc > 2 && std::strcmp(argv[2], "--quiet") == 0;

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
        server.start(crypto.randomKey(), std::make_shared<LocalStorageBackend>(argv[1]));
    } catch (const std::exception& error) {
        std::cerr << "Cannot serve " << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    std::cout << server.port() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
