/*
 * Runs the WebDAV server over real loopback connections and checks both what a client gets back
 * and what the vault store and its folder hold afterwards. The fixture puts server, store and
 * backend over a temporary folder; a test changes the options first, then starts the server, then
 * opens clients with the login of that start. The backend is a local one with a gate and two
 * failure switches, by which tests hold a request inside a store read or make storage fail. Raw
 * requests are used where a header must be missing, doubled, malformed or followed by only part of
 * a body.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "DavTestSupport.h"
#include "crypto/Base64.h"
#include "crypto/CryptoEngine.h"
#include "crypto/SealedBlob.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/backend/StorageError.h"
#include "store/dav/DavCredential.h"
#include "store/dav/DavRequestPath.h"
#include "store/dav/VaultDavServer.h"

namespace quillvex {
namespace {

using davtest::HttpClient;
using davtest::Reply;
using davtest::ScriptedNativeHost;
using davtest::TempFolder;

/// A local backend whose reads of one blob wait until released, to hold a request inside a
/// store operation; and whose preparation can be made to fail.
class GatedBackend : public LocalStorageBackend {
  public:
    using LocalStorageBackend::LocalStorageBackend;

    void prepare() override {
        // Throws before the base class does anything, so the failed start leaves the folder
        // unprepared and a later start can do the work afresh.
        if (failPrepare) throw StorageError("Cannot create the data folder");
        LocalStorageBackend::prepare();
    }
    Bytes read(const std::string& relativePath) override {
        holdIfGated(relativePath);
        return LocalStorageBackend::read(relativePath);
    }
    std::optional<Bytes> readIfPresent(const std::string& relativePath) override {
        holdIfGated(relativePath);
        return LocalStorageBackend::readIfPresent(relativePath);
    }
    void write(const std::string& relativePath, std::span<const std::uint8_t> bytes) override {
        refuseBlobWhenFull(relativePath);
        LocalStorageBackend::write(relativePath, bytes);
    }
    void create(const std::string& relativePath, std::span<const std::uint8_t> bytes) override {
        refuseBlobWhenFull(relativePath);
        LocalStorageBackend::create(relativePath, bytes);
    }
    std::unique_ptr<BlobWriter> createStreaming(const std::string& relativePath) override {
        // Refuses when the writer is asked for, so a streamed upload fails before any of its bytes
        // reach the disk.
        refuseBlobWhenFull(relativePath);
        return LocalStorageBackend::createStreaming(relativePath);
    }
    std::unique_ptr<BlobReader> openIfPresent(const std::string& relativePath) override {
        holdIfGated(relativePath);
        return LocalStorageBackend::openIfPresent(relativePath);
    }
    // Blocks the calling thread when it reads the gated item; reads of other items go straight
    // through. The three read methods all call it first, so the gate holds whichever way the store
    // fetches the blob.
    void holdIfGated(const std::string& relativePath) {
        if (relativePath != gatedItem) return;
        std::unique_lock lock(mutex_);
        // Set under the lock and never cleared, so waitUntilHeld returns even if the read got here
        // before the test began to wait.
        waiting_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets waitUntilHeld and release take it. The predicate
        // covers spurious wake-ups and a release that came first.
        changed_.wait(lock, [this] { return open_; });
    }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        // The gate stays open for good: later reads of the item pass without a stop, and a second
        // release, such as the one in TearDown, changes nothing.
        open_ = true;
        changed_.notify_all();
    }

    // These three switches have no lock of their own, so tests set them while no request that
    // reads them is running.
    bool failPrepare = false;
    bool failBlobWrites = false;
    std::string gatedItem;

  private:
    void refuseBlobWhenFull(const std::string& relativePath) const {
        // Only paths under data/, where the sealed blobs lie, are refused; other files can still
        // be written. The message matters, as a test looks for its "disk full" in the answer to
        // the client.
        if (failBlobWrites && relativePath.starts_with("data/")) {
            throw StorageError("Cannot write " + relativePath + ": disk full");
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool open_ = false;
};

class VaultDavServerTest : public ::testing::Test {
  protected:
    VaultDavServerTest() {
        // A log that drops its lines keeps the tests' output to their own messages.
        options.activityLog = [](std::string_view) {};
    }

    void startServer() {
        // The options are handed over here, so a test must change them before this call. A failed
        // ASSERT leaves only this helper; the test body that called it goes on.
        server.emplace(store, host, crypto, options);
        server->start(key, backend);
        ASSERT_NE(server->port(), 0);
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so a request still held at the gate is
        // let go before the server is taken down. Without this a test that failed early could
        // leave it waiting.
        if (backend->gatedItem.size()) backend->release();
    }
    /// The Authorization header value of the running server's login.
    std::string login() const {
        // The string copies the characters before the temporary credential ends with this
        // expression. The password changes with each start, so call this after the start whose
        // login is wanted.
        return std::string(DavCredential(server->password()).authorization().view());
    }

    // Declaration order matters: the backend's initializer uses the folder's path and the key's
    // uses the crypto engine, so both must come before them.
    TempFolder folder;
    CryptoEngine crypto;
    SecureBytes key = crypto.randomKey();
    std::shared_ptr<GatedBackend> backend = std::make_shared<GatedBackend>(folder.path());
    VaultStore store;
    ScriptedNativeHost host;
    DavServerOptions options;
    // Declared last and so destroyed first, while the store, host and crypto engine it was built
    // with still exist. It is optional because it can only be built once a test has set the
    // options.
    std::optional<VaultDavServer> server;
};

// Used for successes, errors and refused hosts alike; the content type is the one header here that
// depends on the answer.
void expectFixedHeaders(const Reply& reply, const std::string& contentType) {
    EXPECT_EQ(reply.header("dav"), "1, 2");
    EXPECT_EQ(reply.header("allow"),
              "OPTIONS, GET, HEAD, PROPFIND, PROPPATCH, PUT, DELETE, MKCOL, MOVE, COPY, LOCK, "
              "UNLOCK");
    EXPECT_EQ(reply.header("cache-control"), "no-cache, no-store, must-revalidate");
    EXPECT_EQ(reply.header("x-frame-options"), "SAMEORIGIN");
    EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.header("x-xss-protection"), "1; mode=block");
    EXPECT_EQ(reply.header("content-type"), contentType);
}

TEST_F(VaultDavServerTest, EveryAnswerCarriesFixedHeadersAndLength) {
    startServer();
    HttpClient client(server->port(), login());
    ASSERT_EQ(client.send("PUT", "/f.txt", {}, "content").status, 201u);

    struct Case {
        const char* method;
        const char* target;
        unsigned status;
        const char* contentType;
        const char* length;
    };
    // The cases run in order on one connection and build on each other: f.txt holds the 7 bytes of
    // "content", and g.txt is created just before it is locked. A null length means the length is
    // not compared, as for the lock answer.
    const Case cases[] = {
        {"OPTIONS", "/", 200, "text/plain; charset=utf-8", "0"},
        {"GET", "/f.txt", 200, "application/octet-stream", "7"},
        {"HEAD", "/f.txt", 200, "application/octet-stream", "7"},
        {"GET", "/", 200, "text/html; charset=\"utf-8\"", "68"},
        {"GET", "/missing", 404, "text/plain; charset=utf-8", "0"},
        {"MKCOL", "/", 405, "text/plain; charset=utf-8", "0"},
        {"BREW", "/", 405, "text/plain; charset=utf-8", "0"},
        {"MOVE", "/f.txt", 400, "text/plain; charset=utf-8", "0"},
        {"PUT", "/g.txt", 201, "text/plain; charset=utf-8", "0"},
        {"LOCK", "/g.txt", 200, "application/xml; charset=\"utf-8\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const auto reply = client.send(c.method, c.target);
        EXPECT_EQ(reply.status, c.status);
        expectFixedHeaders(reply, c.contentType);
        if (c.length) {
            EXPECT_EQ(reply.header("content-length"), c.length);
        }
        // Errors must keep the connection too, or the next case could not use the same client.
        EXPECT_TRUE(reply.keepAlive);
    }
    // HEAD announces the length but sends nothing: the next answer on the connection
    // starts right away.
    const auto head = client.send("HEAD", "/f.txt");
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(client.send("GET", "/f.txt").body, "content");
    // 204 answers carry no body and so no length.
    EXPECT_EQ(client.send("UNLOCK", "/g.txt").status, 204u);
}

TEST_F(VaultDavServerTest, RequestsWithoutTheLoginAre401AndTouchNothing) {
    startServer();
    const std::string port = std::to_string(server->port());
    const std::string password(server->password().view());
    // The cases below rely on this length: 64 zeros are a wrong password of the right length, and
    // the first 63 characters are one too few.
    ASSERT_EQ(password.size(), 64u);
    const auto basic = [](const std::string& login) { return "Basic " + base64::encode(login); };
    struct Case {
        std::string name;
        std::vector<std::string> authorization;  // one header line each
        unsigned status;
    };
    // A right login sent in two header lines is still refused, while the scheme's name may be in
    // lower case. The cases that expect 201 show that the others fail for their login and not for
    // the shape of the request.
    const std::vector<Case> cases = {
        {"none", {}, 401},
        {"wrong password", {basic("quillvex:" + std::string(64, '0'))}, 401},
        {"other user", {basic("admin:" + password)}, 401},
        {"password cut short", {basic("quillvex:" + password.substr(0, 63))}, 401},
        {"password and more", {basic("quillvex:" + password + "0")}, 401},
        {"no user", {basic(password)}, 401},
        {"bearer scheme", {"Bearer " + password}, 401},
        {"empty", {""}, 401},
        {"right login twice", {basic("quillvex:" + password), basic("quillvex:" + password)}, 401},
        {"right login", {basic("quillvex:" + password)}, 201},
        {"scheme in lower case", {"basic " + base64::encode("quillvex:" + password)}, 201},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A file of its own for each case, so that the check on the store can only be met by this
        // case's request.
        const std::string file = "/case" + std::to_string(i) + ".txt";
        // The client is given no login, so the request carries just the Authorization lines added
        // below: none, one or two.
        HttpClient client(server->port());
        std::string request = "PUT " + file + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n";
        for (const auto& value : c.authorization) request += "Authorization: " + value + "\r\n";
        client.sendRaw(request + "Content-Length: 4\r\n\r\ndata");
        const Reply reply = client.read();
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(reply.header("www-authenticate"), "Basic realm=\"Quillvex\"");
        }
        EXPECT_EQ(store.isFile(file), c.status == 201);
    }
}

TEST_F(VaultDavServerTest, RefusedRequestsAreNoActivityAndEachStartMakesANewLogin) {
    startServer();
    // Copied into a string, because the server's password reads as empty once it is stopped.
    const std::string first(server->password().view());
    HttpClient stranger(server->port());
    stranger.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                     "\r\n\r\n");
    EXPECT_EQ(stranger.read().status, 401u);
    EXPECT_FALSE(server->lastActivity()) << "a refused request kept the vault from locking";

    server->stop();
    EXPECT_TRUE(server->password().empty());
    // The key and backend are the same as before; only the password is new, so the first login no
    // longer opens the vault.
    server->start(key, backend);
    const std::string second(server->password().view());
    EXPECT_NE(second, first);
    HttpClient oldLogin(server->port(), "Basic " + base64::encode("quillvex:" + first));
    EXPECT_EQ(oldLogin.send("GET", "/").status, 401u);
    HttpClient newLogin(server->port(), "Basic " + base64::encode("quillvex:" + second));
    EXPECT_EQ(newLogin.send("GET", "/").status, 200u);
}

TEST_F(VaultDavServerTest, OnlyLoopbackHostNamesAtOurPortAreServed) {
    startServer();
    const auto port = std::to_string(server->port());
    const std::pair<std::string, unsigned> cases[] = {
        {"127.0.0.1:" + port, 200},  {"localhost:" + port, 200},
        {"LocalHost:" + port, 200},  {"attacker.example:" + port, 403},
        {"127.0.0.1", 403},          {"localhost", 403},
        {"127.0.0.1:1" + port, 403}, {"127.0.0.1:" + port + "x", 403},
        {"127.0.0.2:" + port, 403},  {"", 403},
    };
    for (const auto& [hostHeader, status] : cases) {
        // The login is right in these cases, so a 403 comes from the Host header and not from a
        // missing password.
        HttpClient client(server->port(), login());
        client.sendRaw("GET / HTTP/1.1\r\nHost: " + hostHeader + "\r\n\r\n");
        const auto reply = client.read();
        EXPECT_EQ(reply.status, status) << hostHeader;
        if (status == 403) {
            EXPECT_TRUE(reply.body.empty());
            expectFixedHeaders(reply, "text/plain; charset=utf-8");
        }
    }
    HttpClient noHost(server->port(), login());
    noHost.sendRaw("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(noHost.read().status, 403u);
    HttpClient twoHosts(server->port(), login());
    // The first Host line is right, yet the second one spoils the request: a server that looked at
    // only the first would answer 200.
    twoHosts.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil:" + port +
                     "\r\n\r\n");
    EXPECT_EQ(twoHosts.read().status, 403u);
}

TEST_F(VaultDavServerTest, OnlyThisServersOwnOriginIsServedAndOthersAreNoActivity) {
    startServer();
    const auto port = std::to_string(server->port());
    // Scheme, host and port must all match, so https on the same port is refused, and so is a host
    // that merely begins with 127.0.0.1. In the last case a right origin does not make up for a
    // second, foreign one.
    const std::pair<std::string, unsigned> refused[] = {
        {"Origin: http://evil.example\r\n", 403},
        {"Origin: null\r\n", 403},
        {"Origin: http://127.0.0.1:1" + port + "\r\n", 403},
        {"Origin: https://127.0.0.1:" + port + "\r\n", 403},
        {"Origin: http://127.0.0.1.evil.example:" + port + "\r\n", 403},
        {"Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://evil.example\r\n", 403},
    };
    for (const auto& [origin, status] : refused) {
        HttpClient client(server->port(), login());
        // Each origin string brings its own line end, so the empty one used further down adds no
        // header line at all.
        client.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + origin + "\r\n");
        EXPECT_EQ(client.read().status, status) << origin;
    }
    // Checked before the accepted requests run, since those do set the last activity.
    EXPECT_FALSE(server->lastActivity());
    // A request without an Origin header is served as well, and localhost counts as the server's
    // own origin beside 127.0.0.1.
    for (const std::string& origin : {std::string(), "Origin: http://127.0.0.1:" + port + "\r\n",
                                      "Origin: http://localhost:" + port + "\r\n"}) {
        HttpClient client(server->port(), login());
        client.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + origin + "\r\n");
        EXPECT_EQ(client.read().status, 200u) << origin;
    }
    EXPECT_TRUE(server->lastActivity());
}

TEST_F(VaultDavServerTest, QuietConnectionsCloseAfterTheIdleTimeOut) {
    options.idleTimeout = std::chrono::milliseconds(500);
    startServer();
    const auto port = std::to_string(server->port());
    // Only an upper bound for a slow machine; the connections should close after about half a
    // second.
    constexpr auto kPatience = std::chrono::seconds(20);
    const std::string cases[] = {
        "",                                                    // connected, never asked
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port,           // header never finished
        "PUT /half.bin HTTP/1.1\r\nHost: 127.0.0.1:" + port +  // body stops half-way
            "\r\nContent-Length: 100\r\n\r\n0123456789",
    };
    for (const auto& sent : cases) {
        HttpClient client(server->port(), login());
        client.sendRaw(sent);
        // A connection closed by the other side also becomes readable, so this waits for the
        // close, and the next check tells it from an answer.
        ASSERT_TRUE(client.readableWithin(kPatience)) << sent;
        EXPECT_TRUE(client.closedByServer()) << sent;
    }
    EXPECT_FALSE(store.isFile("/half.bin"));

    // After an answer the connection waits for the next request only as long.
    HttpClient kept(server->port(), login());
    EXPECT_EQ(kept.send("GET", "/").status, 200u);
    ASSERT_TRUE(kept.readableWithin(kPatience));
    EXPECT_TRUE(kept.closedByServer());

    // A body that keeps arriving is read to the end however long it takes in all.
    HttpClient slow(server->port(), login());
    slow.sendRaw("PUT /slow.bin HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                 "\r\nContent-Length: 20\r\n\r\n");
    // Twenty bytes at 100 ms each take about two seconds, four times the time-out, while no single
    // pause comes near 500 ms. The upload succeeds only if the time-out starts anew whenever data
    // arrives.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        slow.sendRaw("s");
    }
    EXPECT_EQ(slow.read().status, 201u);
    EXPECT_EQ(slow.send("GET", "/slow.bin").body, std::string(20, 's'));
}

TEST_F(VaultDavServerTest, ConnectionsOverTheCapWaitUntilOneCloses) {
    options.maxConnections = 2;
    startServer();
    // Optional, so that the test can close this connection in the middle by resetting it.
    std::optional<HttpClient> first;
    first.emplace(server->port(), login());
    HttpClient second(server->port(), login());
    // An answer on both connections proves that the server has taken them on and the cap of two is
    // reached before the third connects.
    EXPECT_EQ(first->send("GET", "/").status, 200u);
    EXPECT_EQ(second.send("GET", "/").status, 200u);

    HttpClient third(server->port(),
                     login());  // the system completes the handshake; nobody serves it
    third.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                  "\r\n\r\n");
    // A wait that must run out: an answer within the 300 ms would mean that a third connection was
    // served beside the other two.
    EXPECT_FALSE(third.readableWithin(std::chrono::milliseconds(300)));
    // Closing the first connection frees a place. The third client sends nothing more; its request
    // was already waiting and is now answered.
    first.reset();
    ASSERT_TRUE(third.readableWithin(std::chrono::seconds(20)));
    EXPECT_EQ(third.read().status, 200u);
    EXPECT_EQ(second.send("GET", "/").status, 200u);
}

/// A name as a user gives it, and a way a client may write it in a request.
struct WireName {
    const char* name;
    const char* wire;
};

TEST_F(VaultDavServerTest, EveryNameRoundTripsThroughRawRequests) {
    startServer();
    // Escapes are decoded exactly once: %2541.txt becomes %41.txt and not A.txt. A plus sign stays
    // a plus, and hex digits may be in either case.
    const WireName names[] = {
        {"sp ace.txt", "sp%20ace.txt"},
        {"100%.txt", "100%25.txt"},
        {"a#b.txt", "a%23b.txt"},
        {"q?x.txt", "q%3Fx.txt"},
        {"%41.txt", "%2541.txt"},
        {"plus+sign.txt", "plus+sign.txt"},
        {"a&b=c;d,e.txt", "a&b=c;d,e.txt"},
        {"it's \"quoted\".txt", "it's%20%22quoted%22.txt"},
        {"<tag>.txt", "%3ctag%3e.txt"},
        {"caf\xC3\xA9.txt", "caf%c3%a9.txt"},    // NFC
        {"cafe\xCC\x81.txt", "cafe%CC%81.txt"},  // NFD, kept apart from NFC
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "%E6%97%A5%E6%9C%AC.txt"},
    };
    // With ".txt" this makes a name of 255 bytes.
    const std::string longName(251, 'n');
    HttpClient client(server->port(), login());
    ASSERT_EQ(client.send("MKCOL", "/raw").status, 201u);
    std::vector<std::string> expected;
    for (const auto& [name, wire] : names) {
        // Each file holds its own name as content, so the GET below shows that the right file came
        // back and not just some file.
        ASSERT_EQ(client.send("PUT", std::string("/raw/") + wire, {}, name).status, 201u) << name;
        EXPECT_TRUE(store.isFile(std::string("/raw/") + name)) << name;
        EXPECT_EQ(client.send("GET", std::string("/raw/") + wire).body, name);
        expected.push_back(std::string("/raw/") + name);
    }
    ASSERT_EQ(client.send("PUT", "/raw/" + longName + ".txt", {}, "long").status, 201u);
    expected.push_back("/raw/" + longName + ".txt");

    // The listing's hrefs hold only URI path characters and decode to the names.
    const auto listing = client.send("PROPFIND", "/raw/", {{"Depth", "1"}}).body;
    const std::regex href("<D:href>([^<]*)</D:href>");
    std::vector<std::string> listed;
    for (std::sregex_iterator it(listing.begin(), listing.end(), href), end; it != end; ++it) {
        const std::string raw = (*it)[1];
        EXPECT_EQ(raw.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-._~/%!$&'()*+,;=:@"),
                  std::string::npos)
            << raw;
        // At depth 1 the folder itself is listed with its children, so its own href is left out.
        if (raw != "/raw/") listed.push_back(DavRequestPath::percentDecode(raw));
    }
    // Compares the order as well: the listing must give the files in the order in which they were
    // uploaded.
    EXPECT_EQ(listed, expected);

    // Renamed and deleted by the names the listing gave.
    for (const auto& [name, wire] : names) {
        // The destination is a bare path here and is still escaped, so it has to be decoded like
        // the request path: sp%20ace.txt-2 must arrive as "sp ace.txt-2".
        const auto moved = client.send("MOVE", std::string("/raw/") + wire,
                                       {{"Destination", std::string("/raw/") + wire + "-2"}});
        EXPECT_EQ(moved.status, 201u) << name;
        EXPECT_TRUE(store.isFile(std::string("/raw/") + name + "-2")) << name;
        EXPECT_EQ(client.send("DELETE", std::string("/raw/") + wire + "-2").status, 204u);
    }
    EXPECT_EQ(store.listChildren("/raw").size(), 1u);  // the long name
}

TEST_F(VaultDavServerTest, RefusedNamesStoreNothingAndTheListingStaysReadable) {
    startServer();
    HttpClient client(server->port(), login());
    // Control characters, dot segments and empty segments are refused. The escaped dots show that
    // the check looks at the decoded path: %2e%2e is treated as "..".
    for (const char* target : {"/nul%00byte.txt", "/bell%07", "/unit%1Fsep", "/del%7F", "/.", "/..",
                               "/a/%2e%2e/b", "/%2E", "/a//b"}) {
        EXPECT_EQ(client.send("PUT", target, {}, "x").status, 400u) << target;
        EXPECT_EQ(client.send("MKCOL", target).status, 400u) << target;
    }
    EXPECT_TRUE(store.listChildren("/").empty());
    // Looks at the folder as well as the store, so a blob written before the refusal and then left
    // behind would show up.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "data"));
    EXPECT_EQ(client.send("PROPFIND", "/", {{"Depth", "1"}}).status, 207u);
}

TEST_F(VaultDavServerTest, BodiesOverTheLimitAre413AndNothingIsStored) {
    options.maxBodyBytes = 1024;
    startServer();
    HttpClient client(server->port(), login());
    // Exactly the limit still fits; 1025 bytes, one more, are refused below.
    EXPECT_EQ(client.send("PUT", "/fits.bin", {}, std::string(1024, 'a')).status, 201u);
    // The length alone decides: the refusal comes before any body byte is read.
    client.sendRaw("PUT /big.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                   "\r\nContent-Length: 1025\r\n\r\n");
    const auto reply = client.read();
    EXPECT_EQ(reply.status, 413u);
    // The announced body was never read, and on a kept connection its bytes would be taken for the
    // next request, so the connection has to end.
    EXPECT_FALSE(reply.keepAlive);
    EXPECT_TRUE(client.closedByServer());
    EXPECT_FALSE(store.isFile("/big.bin"));
    EXPECT_TRUE(store.isFile("/fits.bin"));
}

// The most one sealed blob can hold is the only limit: a body one byte over it is refused
// from its announced length alone, before any of it is sent; one of that length, or far over
// what fits in memory, is asked for.
TEST_F(VaultDavServerTest, OnlyBodiesOverTheSealedBlobLimitAre413) {
    startServer();
    // Asks with Expect: 100-continue, so the first answer alone tells whether the server wants the
    // body: 100 for yes, 413 for no. No body is ever sent, and the connection closes when the
    // lambda returns.
    const auto announce = [&](std::uint64_t length) {
        HttpClient client(server->port(), login());
        client.sendRaw(
            "PUT /huge.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
            "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        return client.read();
    };
    const auto refused = announce(BlobSealer::kMaxPlaintext + 1);
    EXPECT_EQ(refused.status, 413u);
    // The refusal names the limit in its text, so the user can see how large a file may be.
    EXPECT_NE(refused.body.find(std::to_string(BlobSealer::kMaxPlaintext)), std::string::npos)
        << refused.body;
    EXPECT_EQ(announce(BlobSealer::kMaxPlaintext).status, 100u);
    // 5 GiB, or 5368709120 bytes, still lies under the limit.
    EXPECT_EQ(announce(std::uint64_t{5} << 30).status, 100u);
    EXPECT_FALSE(store.isFile("/huge.bin"));
}

// A client that goes away part-way through an upload leaves the file as it was: no index
// change, and the partial blob (written as the body arrived) is removed.
TEST_F(VaultDavServerTest, UploadCutOffMidBodyLeavesTheOldFileAndNoBlob) {
    startServer();
    HttpClient client(server->port(), login());
    ASSERT_EQ(client.send("PUT", "/f.bin", {}, "old content").status, 201u);
    // Counts the entries of the data folder directly, so it also sees a blob that no file in the
    // index points to.
    const auto blobCount = [&] {
        return std::distance(std::filesystem::directory_iterator(folder.path() / "data"),
                             std::filesystem::directory_iterator());
    };
    // Polls every 10 ms for at most about ten seconds, as the server works on its own threads. The
    // last call gives the result, so a condition met during the final sleep still counts.
    const auto waitFor = [&](auto condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    };
    const auto before = blobCount();
    {
        HttpClient cut(server->port(), login());
        // Announces 8 MiB but sends only 3, so the server is left in the middle of the body when
        // the client goes.
        cut.sendRaw("PUT /f.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                    "\r\nContent-Length: 8388608\r\n\r\n" + std::string(3 << 20, 'n'));
        // One blob more than before: the partial upload is already on disk while the old file's
        // blob is still in place. This has to be seen before the client leaves, or the count below
        // would prove nothing.
        EXPECT_TRUE(waitFor([&] { return blobCount() == before + 1; }));
    }
    // The client went out of scope just above, which closed its connection; the partial blob must
    // now disappear.
    EXPECT_TRUE(waitFor([&] { return blobCount() == before; }));
    EXPECT_EQ(client.send("GET", "/f.bin").body, "old content");
    EXPECT_EQ(store.fileEntry("/f.bin")->size, 11u);
}

TEST_F(VaultDavServerTest, UploadsAreSealedWhileTheyArriveAndReadBackWhole) {
    startServer();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port()) + "\r\n";
    // Several MiB, so the body arrives over many reads; a chunked body announces no length.
    std::string content(3 * 1024 * 1024 + 7, '\0');
    // As 131 is odd, the bytes run through all 256 values before they repeat, so pieces that are
    // lost or swapped inside such a run change the content.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 1);
    constexpr std::size_t kPiece = 1 << 20;

    struct Upload {
        const char* path;
        bool chunked;
    };
    for (const Upload upload : {Upload{"/big.bin", false}, Upload{"/chunked.bin", true}}) {
        SCOPED_TRACE(upload.path);
        HttpClient client(server->port(), login());
        std::string head = std::string("PUT ") + upload.path + " HTTP/1.1\r\n" + host;
        head += upload.chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                               : "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n";
        client.sendRaw(head);
        // The content is sent in three pieces of 1 MiB and a last one of 7 bytes; substr cuts the
        // last piece short by itself.
        for (std::size_t at = 0; at < content.size(); at += kPiece) {
            const auto piece = content.substr(at, kPiece);
            if (!upload.chunked) {
                client.sendRaw(piece);
                continue;
            }
            std::ostringstream size;
            // Chunk sizes are written in hexadecimal: a full piece is announced as 100000 and the
            // last as 7. The chunk of size 0 after the loop ends the body.
            size << std::hex << piece.size();
            client.sendRaw(size.str() + "\r\n" + piece + "\r\n");
        }
        if (upload.chunked) client.sendRaw("0\r\n\r\n");
        ASSERT_EQ(client.read().status, 201u);

        const auto entry = store.fileEntry(upload.path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->size, content.size());
        // A second backend on the same folder reads the blob as it lies on disk, past the store,
        // so the sealed form itself is checked.
        const Bytes blob = LocalStorageBackend(folder.path()).read("data/" + entry->uuid);
        // Opening works in place and changes the buffer, so it gets a copy and the sealed bytes
        // stay as they were read.
        Bytes opened = blob;
        const auto plaintext = openSealedBlobInPlace(crypto, key, opened);
        EXPECT_EQ(std::string(plaintext.begin(), plaintext.end()), content);
        // The blob's length must follow from the content's length alone, whether the upload
        // announced it or came in chunks.
        EXPECT_EQ(blob.size(), ChunkedBlobLayout::sealedLength(content.size(), 65536));

        const auto reply = client.send("GET", upload.path);
        EXPECT_EQ(reply.header("content-length"), std::to_string(content.size()));
        // Compared outside EXPECT_EQ so that a failure does not print megabytes of content.
        EXPECT_TRUE(reply.body == content);
    }

    HttpClient client(server->port(), login());
    EXPECT_EQ(client.send("PUT", "/empty.txt").status, 201u);
    const auto empty = client.send("GET", "/empty.txt");
    EXPECT_EQ(empty.header("content-length"), "0");
    EXPECT_TRUE(empty.body.empty());
}

// One byte range is answered with 206 and just those bytes, decrypted from the range's own
// AES block on: ranges around the blocks and the pieces a file is read in.
TEST_F(VaultDavServerTest, ByteRangesAcrossBlockAndPieceBoundaries) {
    startServer();
    constexpr std::uint64_t kPiece = FileStream::kChunk;
    // Two full pieces and 100 bytes of a third, so ranges can cross a piece boundary and also end
    // inside a short last piece.
    std::string content(2 * kPiece + 100, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
    const std::uint64_t size = content.size();
    HttpClient client(server->port(), login());
    ASSERT_EQ(client.send("PUT", "/f.bin", {}, content).status, 201u);
    ASSERT_EQ(client.send("PUT", "/empty.bin").status, 201u);
    const auto n = [](std::uint64_t value) { return std::to_string(value); };

    struct Case {
        std::string range;
        std::uint64_t first;
        std::uint64_t last;
    };
    // The ranges sit on the edges: 15-16 takes the last byte of one 16-byte AES block and the
    // first of the next, and the fourth does the same with two pieces. A suffix longer than the
    // file gives the whole file, still as 206.
    for (const Case& c :
         {Case{"bytes=0-0", 0, 0}, Case{"bytes=1-1", 1, 1}, Case{"bytes=15-16", 15, 16},
          Case{"bytes=" + n(kPiece - 1) + "-" + n(kPiece), kPiece - 1, kPiece},
          Case{"bytes=" + n(kPiece) + "-", kPiece, size - 1},
          Case{"bytes=" + n(kPiece + 1) + "-" + n(2 * kPiece + 1), kPiece + 1, 2 * kPiece + 1},
          Case{"bytes=" + n(size - 1) + "-", size - 1, size - 1},
          Case{"bytes=-" + n(size + 10), 0, size - 1}}) {
        SCOPED_TRACE(c.range);
        const auto reply = client.send("GET", "/f.bin", {{"Range", c.range}});
        EXPECT_EQ(reply.status, 206u);
        EXPECT_EQ(reply.header("content-range"),
                  "bytes " + n(c.first) + "-" + n(c.last) + "/" + n(size));
        EXPECT_EQ(reply.header("content-length"), n(c.last - c.first + 1));
        EXPECT_EQ(reply.header("accept-ranges"), "bytes");
        // Both ends of a range are included, so 15-16 is 16 - 15 + 1 = 2 bytes.
        EXPECT_TRUE(reply.body == content.substr(c.first, c.last - c.first + 1));
    }

    struct Refused {
        const char* path;
        std::string range;
        std::uint64_t size;
    };
    // None of these ranges holds a byte: one starts right behind the last, one asks for the last
    // zero bytes, and an empty file has no byte 0. The answer gives the file's size, so the client
    // can ask again.
    for (const Refused& r :
         {Refused{"/f.bin", "bytes=" + n(size) + "-", size}, Refused{"/f.bin", "bytes=-0", size},
          Refused{"/empty.bin", "bytes=0-", 0}}) {
        SCOPED_TRACE(r.path + (": " + r.range));
        const auto reply = client.send("GET", r.path, {{"Range", r.range}});
        EXPECT_EQ(reply.status, 416u);
        EXPECT_EQ(reply.header("content-range"), "bytes */" + n(r.size));
        EXPECT_TRUE(reply.body.empty());
    }

    // Ranges this server does not take, and HEAD (ranges are for GET alone): the whole file.
    for (const auto& headers : std::vector<std::map<std::string, std::string>>{
             {{"Range", "bytes=0-1,4-5"}},
             {{"Range", "lines=1-2"}},
             {{"Range", "bytes=9-2"}},
             {{"Range", "bytes=0-1"}, {"If-Range", "\"any\""}}}) {
        const auto reply = client.send("GET", "/f.bin", headers);
        EXPECT_EQ(reply.status, 200u) << headers.begin()->second;
        EXPECT_EQ(reply.header("content-range"), "<absent>");
        EXPECT_EQ(reply.header("accept-ranges"), "bytes");
        EXPECT_TRUE(reply.body == content);
    }
    const auto head = client.send("HEAD", "/f.bin", {{"Range", "bytes=0-1"}});
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.header("content-length"), n(size));
    EXPECT_EQ(head.header("accept-ranges"), "bytes");
}

// No byte of a range is sent from a chunk that does not open. A file of an earlier version
// (one sealed box) is checked whole first: a damaged byte anywhere, inside the range or far
// from it, gets 500 and no content. A chunked file is checked where the range lies, and at
// its header and last chunk (so a file cut short or extended fails): a damaged byte there
// gets 500, one in a chunk the range does not touch does not matter to it.
TEST_F(VaultDavServerTest, DamagedBlobGivesNoRangeBytes) {
    startServer();
    std::string content(3 * FileStream::kChunk, 'r');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
    HttpClient client(server->port(), login());
    ASSERT_EQ(client.send("PUT", "/f.bin", {}, content).status, 201u);
    const auto uuid = store.fileEntry("/f.bin")->uuid;
    const auto blob = folder.path() / "data" / uuid;
    // Lies in the third piece of the content, far from the first 100 bytes that the test asks for.
    const std::uint64_t middle = 2 * FileStream::kChunk;
    struct Case {
        bool singleBox;
        std::uint64_t at;
        bool refused;
    };
    // The list is built before the loop starts, so the file size used for the last byte is that of
    // the blob the upload left. The final case damages a chunk outside the range and must still be
    // answered.
    for (const Case c :
         {Case{true, CryptoEngine::kSealOverhead + 10, true},
          Case{true, CryptoEngine::kSealOverhead + middle, true}, Case{false, 20, true},
          Case{false, 48 + 10, true}, Case{false, std::filesystem::file_size(blob) - 1, true},
          Case{false, middle, false}}) {
        SCOPED_TRACE(std::to_string(c.at) + (c.singleBox ? " of a single box" : ""));
        // Rewrites the blob under the same name in the form the case needs. The index entry stays
        // as it was, so the server finds the new blob in the old file's place.
        LocalStorageBackend(folder.path())
            .write("data/" + uuid, c.singleBox ? crypto.seal(content, key)
                                               : sealChunkedBlob(key, toBytes(content)));
        // Inverts the lowest bit of one byte, so a second call puts the old value back. The seek
        // between reading and writing is needed: a file stream may not switch from one to the
        // other without it.
        const auto flip = [&] {
            std::fstream file(blob, std::ios::in | std::ios::out | std::ios::binary);
            file.seekg(static_cast<std::streamoff>(c.at));
            const char old = static_cast<char>(file.get());
            file.seekp(static_cast<std::streamoff>(c.at));
            file.put(static_cast<char>(old ^ 1));
        };
        flip();
        const auto reply = client.send("GET", "/f.bin", {{"Range", "bytes=0-99"}});
        if (c.refused) {
            EXPECT_EQ(reply.status, 500u);
            EXPECT_EQ(reply.body,
                      "Decryption error: Authentication failed: wrong key or damaged data");
        } else {
            EXPECT_EQ(reply.status, 206u);
            EXPECT_TRUE(reply.body == content.substr(0, 100));
        }
        // Undoes the damage; after the last case this leaves a whole blob for the final check
        // below.
        flip();
    }
    EXPECT_EQ(client.send("GET", "/f.bin", {{"Range", "bytes=0-99"}}).status, 206u);
}

TEST_F(VaultDavServerTest, FailedWriteOfASealedUploadIs500AndStoresNothing) {
    startServer();
    backend->failBlobWrites = true;
    HttpClient client(server->port(), login());
    // The refusal comes from the backend, and its message must reach the client behind the
    // "Encryption write error: " prefix.
    const auto reply = client.send("PUT", "/lost.bin", {}, std::string(200000, 'x'));
    EXPECT_EQ(reply.status, 500u);
    EXPECT_TRUE(reply.body.starts_with("Encryption write error: ")) << reply.body;
    EXPECT_NE(reply.body.find("disk full"), std::string::npos) << reply.body;
    EXPECT_FALSE(store.isFile("/lost.bin"));
    // The same running server has to store files again as soon as writing works, so the failed
    // upload may leave nothing behind that blocks it.
    backend->failBlobWrites = false;
    EXPECT_EQ(client.send("PUT", "/kept.bin", {}, "kept").status, 201u);
    EXPECT_EQ(client.send("GET", "/kept.bin").body, "kept");
}

TEST_F(VaultDavServerTest, MalformedRequestIs400AndConnectionCloses) {
    startServer();
    HttpClient client(server->port(), login());
    // Port 1 in the Host header would bring a 403 by itself; the 400 shows that the unreadable
    // length is found first. Without a length the end of the request is unknown, so the connection
    // cannot go on.
    client.sendRaw("GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: x\r\n\r\n");
    EXPECT_EQ(client.read().status, 400u);
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(VaultDavServerTest, ExpectContinueGetsInterimAnswerBeforeBody) {
    startServer();
    HttpClient client(server->port(), login());
    client.sendRaw("PUT /c.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                   "\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // The body is sent only after this interim answer has been read; a server that waited for the
    // body first would leave both sides waiting.
    EXPECT_EQ(client.read().status, 100u);
    client.sendRaw("hello");
    EXPECT_EQ(client.read().status, 201u);
    EXPECT_EQ(client.send("GET", "/c.txt").body, "hello");
}

TEST_F(VaultDavServerTest, SlowRequestDoesNotHoldUpOthers) {
    startServer();
    HttpClient writer(server->port(), login());
    ASSERT_EQ(writer.send("PUT", "/slow.bin", {}, "slow").status, 201u);
    ASSERT_EQ(writer.send("PUT", "/fast.bin", {}, "fast").status, 201u);
    // Set after both uploads, when the blob's uuid is known, and before the thread that reads the
    // file starts.
    backend->gatedItem = "data/" + store.fileEntry("/slow.bin")->uuid;

    // The request needs a thread of its own, as send does not return until the answer is there,
    // and that waits for the gate.
    auto slow = std::async(std::launch::async, [this] {
        HttpClient client(server->port(), login());
        return client.send("GET", "/slow.bin").body;
    });
    // Without this wait the fast requests could be done before the slow one had reached the store,
    // and the test would pass without showing anything.
    backend->waitUntilHeld();
    // While one request sits in a store read, others on new connections are answered.
    for (int i = 0; i < 6; ++i) {
        HttpClient client(server->port(), login());
        EXPECT_EQ(client.send("GET", "/fast.bin").body, "fast");
    }
    // A time-out with no waiting time means the slow request is still unanswered, so the six
    // others really ran beside it.
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    backend->release();
    EXPECT_EQ(slow.get(), "slow");
}

TEST_F(VaultDavServerTest, StopClosesConnectionsDetachesStoreAndIsIdempotent) {
    startServer();
    HttpClient client(server->port(), login());
    ASSERT_EQ(client.send("PROPFIND", "/").status, 207u);
    const auto activity = server->lastActivity();
    ASSERT_TRUE(activity);

    server->stop();
    EXPECT_EQ(server->port(), 0);
    EXPECT_TRUE(client.closedByServer());
    EXPECT_FALSE(store.isAttached());
    // The last activity outlives the stop, so it can still be read once the server is down.
    EXPECT_EQ(server->lastActivity(), activity);
    // A second stop on a stopped server must do nothing and must not throw.
    server->stop();
    EXPECT_EQ(server->port(), 0);

    // Started again, it serves the same vault (its files were kept in the folder).
    server->start(key, backend);
    ASSERT_NE(server->port(), 0);
    // Calls login() again, because the new start made a new password.
    HttpClient again(server->port(), login());
    EXPECT_EQ(again.send("GET", "/").status, 200u);
}

TEST_F(VaultDavServerTest, SecondStartKeepsTheRunningVault) {
    startServer();
    const auto port = server->port();
    TempFolder other;
    // Another key and another folder: had the second start gone through, the store would now sit
    // on this backend instead of the first.
    server->start(crypto.randomKey(), std::make_shared<LocalStorageBackend>(other.path()));
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(store.backend(), backend);
}

TEST_F(VaultDavServerTest, FailedStartPropagatesAndKeepsNoKey) {
    backend->failPrepare = true;
    // Built by hand instead of through startServer, because the start has to stand inside
    // EXPECT_THROW.
    server.emplace(store, host, crypto, options);
    EXPECT_THROW(server->start(key, backend), StorageError);
    EXPECT_EQ(server->port(), 0);
    EXPECT_FALSE(store.isAttached());
    backend->failPrepare = false;
    // The same server object must be able to start once the cause is gone, so the failed attempt
    // may not leave it half started.
    server->start(key, backend);
    EXPECT_NE(server->port(), 0);
}

TEST_F(VaultDavServerTest, StopDuringARequestReadsPortZeroAtOnce) {
    startServer();
    HttpClient writer(server->port(), login());
    ASSERT_EQ(writer.send("PUT", "/slow.bin", {}, "slow").status, 201u);
    backend->gatedItem = "data/" + store.fileEntry("/slow.bin")->uuid;
    auto slow = std::async(std::launch::async, [this] {
        HttpClient client(server->port(), login());
        // The client throws when its connection ends without an answer; the marker text turns that
        // into a value the test can compare.
        try {
            return client.send("GET", "/slow.bin").body;
        } catch (const std::exception&) {
            return std::string("<closed>");
        }
    });
    backend->waitUntilHeld();
    // Stopping waits for the held read, so it runs on its own thread; called here it would never
    // return, since the release comes later in this one.
    auto stopping = std::async(std::launch::async, [this] { server->stop(); });
    while (server->port() != 0) std::this_thread::yield();
    // The store waits for the read in progress before it lets go of the key.
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Only now can the read finish, and with it the stop. The order matters: the port must already
    // read 0 and the stop still be waiting before the gate opens.
    backend->release();
    stopping.get();
    EXPECT_FALSE(store.isAttached());
    // The read itself was completed after the release, but the connection was closed by then, so
    // the client gets no content.
    EXPECT_EQ(slow.get(), "<closed>");
}

}  // namespace
}  // namespace quillvex
