/*
 * Sends WebDAV requests straight to the request handler, without a socket, and checks the answers
 * and what they leave in a real vault store on a temporary folder. The shared fixture attaches the
 * store with a random key, builds requests in call() and reads streamed bodies to their end, so
 * whole answers can be compared as text. The native host and the quota's clock are scripted. Some
 * tests bypass call() to reach the HTTP serializer, changing blobs on disk in between. A derived,
 * table-driven fixture starts from a small known tree and compares the status and the entire tree
 * after each request.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

#include "DavTestSupport.h"
#include "crypto/CryptoEngine.h"
#include "store/VaultStore.h"
#include "store/backend/LocalStorageBackend.h"
#include "store/dav/DavActivity.h"
#include "store/dav/DavHttpResponder.h"
#include "store/dav/DavQuota.h"
#include "store/dav/DavRequestHandler.h"
#include "store/dav/DavXml.h"
#include "store/dav/HttpDate.h"

namespace quillvex {
namespace {

using davtest::ManualClock;
using davtest::ScriptedNativeHost;
using davtest::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kXml = "application/xml; charset=\"utf-8\"";

std::string text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// Replaces every getlastmodified value by DATE after checking that it is an RFC 1123 date
/// within a minute of `expected`, so whole bodies can be compared byte for byte.
std::string withDatesMasked(std::string body, std::chrono::system_clock::time_point expected) {
    static const std::regex date(R"(<D:getlastmodified>([^<]*)</D:getlastmodified>)");
    std::string out;
    auto it = std::sregex_iterator(body.begin(), body.end(), date);
    std::size_t last = 0;
    for (; it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[1];
        bool withinAMinute = false;
        // The check only formats dates and never parses one: it tries each whole second from 60
        // before to 60 after until the text is the same, at most 121 attempts.
        for (int offset = -60; offset <= 60 && !withinAMinute; ++offset) {
            withinAMinute = HttpDate::format(expected + std::chrono::seconds(offset)) == value;
        }
        EXPECT_TRUE(withinAMinute) << value;
        // last is the end of the previous match, so the text between two dates is copied
        // unchanged, and the return adds what follows the final date.
        out += body.substr(last, it->position() - last);
        out += "<D:getlastmodified>DATE</D:getlastmodified>";
        last = it->position() + it->length();
    }
    return out + body.substr(last);
}

/// The expected response block of one PROPFIND entry (dates masked).
std::string block(const std::string& href, const std::string& name, bool directory,
                  std::uint64_t size = 0, std::int64_t free = 400, std::int64_t used = 600) {
    // href and name go in as they are: the caller passes the first percent-encoded and the second
    // XML-escaped. The defaults of 400 free and 600 used are what the tests expect as long as they
    // set no host answer of their own.
    std::string out = "  <D:response>\n    <D:href>" + href +
                      "</D:href>\n    <D:propstat>\n      <D:prop>\n        <D:displayname>" +
                      name + "</D:displayname>\n";
    // Only folders carry the two quota properties, and only files carry a length. Bodies are
    // compared byte for byte, so the order and indentation of these lines count as well.
    if (directory) {
        out += "        <D:quota-available-bytes>" + std::to_string(free) +
               "</D:quota-available-bytes>\n        <D:quota-used-bytes>" + std::to_string(used) +
               "</D:quota-used-bytes>\n";
    } else {
        out += "        <D:getcontentlength>" + std::to_string(size) + "</D:getcontentlength>\n";
    }
    out += "        <D:getlastmodified>DATE</D:getlastmodified>\n        ";
    out += directory ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
    out +=
        "\n        <D:supportedlock/>\n      </D:prop>\n      <D:status>HTTP/1.1 200 "
        "OK</D:status>\n    </D:propstat>\n  </D:response>\n";
    return out;
}

// The blocks must be joined in the order the handler lists them, and the closing tag has no
// newline after it.
std::string multistatus(const std::string& blocks) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:multistatus xmlns:D=\"DAV:\">\n" +
           blocks + "</D:multistatus>";
}

class DavRequestHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The backend works on the fixture's own temporary folder, so tests can reach the blob
        // files directly through blobOf().
        backend = std::make_shared<LocalStorageBackend>(folder.path());
        store.attach(key, backend);
    }

    DavResponse call(const std::string& method, const std::string& target,
                     const std::string& body = {},
                     std::optional<std::string> destination = std::nullopt,
                     std::optional<std::string> depth = std::nullopt) {
        // The request takes depth before destination, the reverse of this function's own
        // parameters. Both are optional strings, so swapping them here would still compile and
        // send each value in the wrong field.
        DavRequest request{method,        target,      std::move(depth), std::move(destination),
                           toBytes(body), std::nullopt};
        auto response = handler.handle(request);
        // A HEAD answer keeps its stream unread, so a test can still ask for its announced length
        // without any content having been loaded.
        if (response.stream && !response.omitBody) {
            // As the connection would send it: read to the end.
            Bytes piece(4096);
            // A read of 0 bytes ends the loop. The last piece is usually shorter than the buffer,
            // so only the first count bytes are appended; the rest is left over from the read
            // before.
            while (const auto count = response.stream->read(piece)) {
                response.body.insert(response.body.end(), piece.begin(),
                                     piece.begin() + static_cast<long>(count));
            }
        }
        return response;
    }
    void put(const std::string& path, const std::string& content) {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // file missing; the path in the message tells which put it was.
        ASSERT_EQ(call("PUT", path, content).status, 201u) << path;
    }
    std::filesystem::path blobOf(const std::string& path) {
        // The path must name a stored file, since the entry is dereferenced without a check. The
        // uuid is the current one, so a caller that wants the blob of content about to be replaced
        // has to ask before the PUT.
        return folder.path() / "data" / store.fileEntry(path)->uuid;
    }

    TempFolder folder;
    CryptoEngine crypto;
    // Made by crypto, which therefore has to be declared above it. Tests use the same key to
    // attach the store again or to seal a blob by hand.
    SecureBytes key = crypto.randomKey();
    std::shared_ptr<LocalStorageBackend> backend;
    VaultStore store;
    ScriptedNativeHost host;
    ManualClock clock;
    DavQuota quota{host, clock.source()};
    std::vector<std::string> log;
    // The callback writes into log through this, so log must be declared first: it is then built
    // before the activity and destroyed after it.
    DavActivity activity{[this](std::string_view line) { log.emplace_back(line); }};
    // Shares store, quota, activity and crypto with the tests, which look at or change them
    // between requests; it is declared last because it is built from them.
    DavRequestHandler handler{store, quota, activity, crypto};
};

TEST_F(DavRequestHandlerTest, PropfindDepthRules) {
    put("/top.txt", "12345");
    call("MKCOL", "/dir");
    put("/dir/inner.txt", "x");
    const auto root = block("/", "", true);
    const auto top = block("/top.txt", "top.txt", false, 5);
    const auto dir = block("/dir/", "dir", true);
    // /dir/inner.txt appears in none of the expected lists, which shows that even "infinity" does
    // not go below the first level. The value is compared with its case: "Infinity" falls under
    // the other values and gives the root alone.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, root + top + dir},  // no header lists like depth 1
        {"1", root + top + dir},
        {"infinity", root + top + dir},  // immediate children only
        {"0", root},
        {"Infinity", root},  // any other value: the resource alone
        {"2", root},
    };
    for (const auto& [depth, blocks] : cases) {
        const auto response = call("PROPFIND", "/", "", std::nullopt, depth);
        EXPECT_EQ(response.status, 207u);
        EXPECT_EQ(response.contentType, kXml);
        EXPECT_EQ(withDatesMasked(text(response.content()), std::chrono::system_clock::now()),
                  multistatus(blocks))
            << depth.value_or("(none)");
    }
}

TEST_F(DavRequestHandlerTest, PropfindHrefsAreEncodedUnderSharePrefixAndNamesEscaped) {
    call("MKCOL", "/docs");
    put("/docs/a&b.txt", "abc");
    put("/docs/my file.txt", "");
    // The target decodes to the name "100% #1?.txt". Left unencoded in an href, its percent sign,
    // hash and question mark would each change what the href means, so the answer has to encode
    // them again.
    put("/docs/100%25%20%231%3F.txt", "");
    call("MKCOL", "/docs/sub/");
    const auto response = call("PROPFIND", "/DavWWWRoot/docs/");
    // An ampersand is written in two ways: %26 in the href, &amp; in the display name. The
    // children are expected in the order in which they were made, not by name, so "100% #1?.txt"
    // follows "my file.txt".
    EXPECT_EQ(withDatesMasked(text(response.content()), std::chrono::system_clock::now()),
              multistatus(block("/DavWWWRoot/docs/", "docs", true) +
                          block("/DavWWWRoot/docs/a%26b.txt", "a&amp;b.txt", false, 3) +
                          block("/DavWWWRoot/docs/my%20file.txt", "my file.txt", false, 0) +
                          block("/DavWWWRoot/docs/100%25%20%231%3F.txt", "100% #1?.txt", false, 0) +
                          block("/DavWWWRoot/docs/sub/", "sub", true)));
}

TEST_F(DavRequestHandlerTest, PropfindOnFileShowsItsStoredTime) {
    put("/f.bin", std::string(1000, 'z'));
    // The listed date is checked against the time kept in the file's own index entry, not against
    // the moment of the request.
    const auto written = store.fileEntry("/f.bin")->modifiedTime();
    const auto response = call("PROPFIND", "/f.bin", "", std::nullopt, "0");
    EXPECT_EQ(withDatesMasked(text(response.content()), written),
              multistatus(block("/f.bin", "f.bin", false, 1000)));
    EXPECT_EQ(call("PROPFIND", "/missing").status, 404u);
    EXPECT_TRUE(call("PROPFIND", "/missing").content().empty());
}

TEST_F(DavRequestHandlerTest, QuotaComesFromHostAtMostEveryTenSeconds) {
    host.answer = [](const nlohmann::json&) {
        return nlohmann::json{{"total", 9000}, {"free", 1234}};
    };
    const auto first = text(call("PROPFIND", "/", "", std::nullopt, "0").content());
    EXPECT_THAT(first, HasSubstr("<D:quota-available-bytes>1234</D:quota-available-bytes>"));
    // The host reports only total and free, so the used bytes are derived: 9000 - 1234 = 7766.
    EXPECT_THAT(first, HasSubstr("<D:quota-used-bytes>7766</D:quota-used-bytes>"));
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].channel, "quillvex/winfsp");
    EXPECT_EQ(host.calls()[0].method, "getDiskSpace");
    // The host is asked about the folder of the attached backend, not about the path in the
    // request.
    EXPECT_EQ(host.calls()[0].argument, folder.path().string());

    host.answer = [](const nlohmann::json&) { return nlohmann::json{{"total", 10}, {"free", 5}}; };
    // At 9 seconds the cached values still serve, although the host would now answer differently.
    // One more second makes exactly 10, and that is already enough for a new call.
    clock.now += std::chrono::seconds(9);
    call("PROPFIND", "/", "", std::nullopt, "0");
    EXPECT_EQ(host.calls().size(), 1u);
    clock.now += std::chrono::seconds(1);
    EXPECT_THAT(text(call("PROPFIND", "/", "", std::nullopt, "0").content()),
                HasSubstr("<D:quota-available-bytes>5</D:quota-available-bytes>"));
    EXPECT_EQ(host.calls().size(), 2u);
}

TEST_F(DavRequestHandlerTest, GetAndHead) {
    put("/f.txt", "hello vault");
    call("MKCOL", "/dir");

    auto response = call("GET", "/f.txt");
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.contentType, "application/octet-stream");
    EXPECT_EQ(text(response.content()), "hello vault");
    EXPECT_FALSE(response.omitBody);

    response = call("HEAD", "/f.txt");
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.contentLength(), 11u);  // announced as the length, not sent
    EXPECT_TRUE(response.omitBody);

    // A folder has no content of its own, so GET gives the same fixed page for each. "/DavWWWRoot"
    // without a trailing slash stands for the root.
    for (const char* directory : {"/", "/DavWWWRoot", "/dir/"}) {
        response = call("GET", directory);
        EXPECT_EQ(response.status, 200u) << directory;
        EXPECT_EQ(response.contentType, "text/html; charset=\"utf-8\"");
        EXPECT_EQ(text(response.content()),
                  "<html><body><h3>Quillvex WebDAV server is active.</h3></body></html>");
        EXPECT_TRUE(call("HEAD", directory).omitBody);
    }
    EXPECT_EQ(call("GET", "/nothing").status, 404u);
    EXPECT_EQ(call("HEAD", "/nothing").status, 404u);
}

TEST_F(DavRequestHandlerTest, GetOfMissingBlobIs404AndOfDamagedBlobIs500) {
    put("/gone.txt", "a");
    put("/bad.txt", "b");
    // Only the blob goes; the index still lists the file. The handler must treat an entry whose
    // blob is gone as not found, not as a server error.
    std::filesystem::remove(blobOf("/gone.txt"));
    {
        // The blob is still there, but its 40 new bytes do not pass authentication under the key,
        // so this is the case that ends in 500.
        std::ofstream damage(blobOf("/bad.txt"), std::ios::binary | std::ios::trunc);
        damage << std::string(40, 'x');
    }
    EXPECT_EQ(call("GET", "/gone.txt").status, 404u);
    EXPECT_TRUE(call("GET", "/gone.txt").content().empty());
    // HEAD has to check the content as GET does, or it would announce a file that cannot be read.
    // In this error case its body is not suppressed either.
    for (const char* method : {"GET", "HEAD"}) {
        const auto response = call(method, "/bad.txt");
        EXPECT_EQ(response.status, 500u);
        EXPECT_FALSE(response.contentType.has_value());
        EXPECT_EQ(text(response.content()),
                  "Decryption error: Authentication failed: wrong key or damaged data");
        EXPECT_FALSE(response.omitBody);
    }
}

// The content is checked before the answer starts, and again while it is sent: a blob that
// changes in between ends the response short of its announced length, never with wrong
// bytes that look complete.
TEST_F(DavRequestHandlerTest, BlobChangedWhileSentEndsTheResponseShort) {
    // Two full chunks and 100 bytes more: the changed last byte lies in the third piece, so the
    // damage is met only after earlier pieces could have been sent.
    const std::string content(2 * FileStream::kChunk + 100, 'c');
    put("/f.bin", content);
    DavRequest request{"GET", "/f.bin", std::nullopt, std::nullopt, {}, std::nullopt};
    // Status and length are fixed at this point, from the first check of the content. The body is
    // read only when the response is written to the stream below, so the blob has to be changed
    // between these two steps.
    const auto response = DavHttpResponder::toHttp(handler.handle(request), 11, true);
    ASSERT_EQ(response.result_int(), 200u);
    ASSERT_EQ(response[boost::beast::http::field::content_length], std::to_string(content.size()));
    {
        std::fstream blob(blobOf("/f.bin"), std::ios::in | std::ios::out | std::ios::binary);
        blob.seekg(-1, std::ios::end);
        const char last = static_cast<char>(blob.get());
        // The read has moved the file position one byte on, and a file stream needs a seek between
        // reading and writing. Going back makes put() overwrite the same byte, so the blob keeps
        // its length.
        blob.seekp(-1, std::ios::end);
        // Flipping a single bit is enough for the authentication to fail.
        blob.put(static_cast<char>(last ^ 1));
    }
    std::ostringstream sent;
    sent << response;
    // Beast sets the stream's fail bit when the body reports an error while it is being written,
    // which is how the broken transfer shows here.
    EXPECT_TRUE(sent.fail());
    const std::string wire = sent.str();
    // The header section ends with an empty line; the 4 skips its "\r\n\r\n", so what remains is
    // the body alone.
    const auto bodyStart = wire.find("\r\n\r\n") + 4;
    EXPECT_LT(wire.size() - bodyStart, content.size());
}

// The same for a range of a file of an earlier version (one sealed box): its bytes are
// checked again while sent, so a change inside the range ends the response short; a change
// elsewhere leaves the bytes sent as they were checked.
TEST_F(DavRequestHandlerTest, BlobChangedWhileARangeIsSent) {
    const std::uint64_t piece = FileStream::kChunk;
    std::string content(3 * piece + 100, '\0');
    // The values repeat only every 256 bytes, so a body cut a few bytes too early or too late
    // would differ from the expected slice.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    // The range touches three chunks: the last 5 bytes of the first, the whole second and 51 bytes
    // of the third, which makes kChunk + 56 bytes in all.
    const std::uint64_t first = piece - 5;
    const std::uint64_t last = 2 * piece + 50;
    // The first three positions lie inside the range. The last two are its direct neighbours, in
    // the same chunks as its ends, and must not disturb it, although the file as a whole no longer
    // authenticates.
    for (const std::uint64_t changed : {first, piece + 1, last, first - 1, last + 1}) {
        SCOPED_TRACE(changed);
        const bool inRange = changed >= first && changed <= last;
        // Each round stores the file anew, which undoes the bit flipped in the round before.
        put("/f.bin", content);
        {
            const Bytes box = crypto.seal(content, key);
            // Replaces the stored blob with one sealed box over the whole content. The stream is a
            // temporary that closes at the end of the statement, so the bytes are on disk before
            // the handler reads them.
            std::ofstream(blobOf("/f.bin"), std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(box.data()), static_cast<long>(box.size()));
        }
        DavRequest request{"GET", "/f.bin", std::nullopt, std::nullopt, {}, std::nullopt};
        request.range = "bytes=" + std::to_string(first) + "-" + std::to_string(last);
        const auto response = DavHttpResponder::toHttp(handler.handle(request), 11, true);
        ASSERT_EQ(response.result_int(), 206u);
        {
            std::fstream blob(blobOf("/f.bin"), std::ios::in | std::ios::out | std::ios::binary);
            // In a sealed box the byte at position n of the content lies kSealOverhead + n bytes
            // into the blob, so this hits exactly the byte meant by changed.
            const auto at = static_cast<std::streamoff>(CryptoEngine::kSealOverhead + changed);
            blob.seekg(at);
            const char old = static_cast<char>(blob.get());
            blob.seekp(at);
            blob.put(static_cast<char>(old ^ 1));
        }
        std::ostringstream sent;
        sent << response;
        EXPECT_EQ(sent.fail(), inRange);
        const std::string wire = sent.str();
        const auto body = wire.substr(wire.find("\r\n\r\n") + 4);
        if (inRange) {
            EXPECT_LT(body.size(), last - first + 1);
        } else {
            // Compared as a plain bool, so a failure does not print two long binary strings.
            EXPECT_TRUE(body == content.substr(first, last - first + 1));
        }
    }
}

TEST_F(DavRequestHandlerTest, PutCreatesAndReplacesWith201) {
    put("/a/b/new.txt", "one");
    EXPECT_TRUE(store.isDirectory("/a"));
    EXPECT_TRUE(store.isDirectory("/a/b"));
    // Has to be taken before the second PUT: afterwards the entry names the new blob, and the
    // check that the old one is gone would look at the wrong file.
    const auto replaced = blobOf("/a/b/new.txt");
    const auto response = call("PUT", "/DavWWWRoot/a/b/new.txt", "second content");
    EXPECT_EQ(response.status, 201u);
    EXPECT_TRUE(response.content().empty());
    EXPECT_FALSE(std::filesystem::exists(replaced));  // its new content has a blob of its own
    EXPECT_EQ(text(call("GET", "/a/b/new.txt").content()), "second content");
}

TEST_F(DavRequestHandlerTest, PutWithoutKeyIs403AndFailedWriteIs500) {
    // Detaching leaves the store without a key, and a write is then refused as forbidden rather
    // than failing with a server error.
    store.detach();
    EXPECT_EQ(call("PUT", "/x.txt", "data").status, 403u);

    // A vault whose index cannot be opened refuses changes instead of replacing that index.
    TempFolder other;
    VaultStore first;
    // Leaves behind an index sealed with a random key that is not kept. Attaching the fixture's
    // store to the same folder with its own key then meets an index it cannot open.
    first.attach(crypto.randomKey(), std::make_shared<LocalStorageBackend>(other.path()));
    first.detach();
    store.attach(key, std::make_shared<LocalStorageBackend>(other.path()));
    const auto response = call("PUT", "/x.txt", "data");
    EXPECT_EQ(response.status, 500u);
    EXPECT_THAT(text(response.content()), ::testing::StartsWith("Encryption write error: "));
}

TEST_F(DavRequestHandlerTest, FullStorageIs507AndKeepsEverythingStoredBefore) {
    // Out of room once a write is past this many bytes: blob, index or journal alike.
    class FillingBackend : public LocalStorageBackend {
      public:
        using LocalStorageBackend::LocalStorageBackend;
        // The start value leaves room for the two files stored first; the test lowers it later,
        // while the backend is already attached.
        std::size_t room = std::numeric_limits<std::size_t>::max();
        void write(const std::string& path, std::span<const std::uint8_t> bytes) override {
            // The room is checked before the base class touches the disk, so a refused write
            // leaves no partial file behind.
            take(path, bytes.size());
            LocalStorageBackend::write(path, bytes);
        }
        void create(const std::string& path, std::span<const std::uint8_t> bytes) override {
            take(path, bytes.size());
            LocalStorageBackend::create(path, bytes);
        }
        void append(const std::string& path, std::span<const std::uint8_t> bytes) override {
            take(path, bytes.size());
            LocalStorageBackend::append(path, bytes);
        }

      private:
        void take(const std::string& path, std::size_t size) {
            // A write that fits exactly is accepted. The room is shared by all later writes and
            // only shrinks, so one request can store its blob and still fail at the next step.
            if (size > room) throw StorageFullError("Cannot write " + path + ": No space left");
            room -= size;
        }
    };
    // SetUp has already attached a plain backend for the same folder. The store has to give it up
    // first, so that every later write passes through the counting one.
    store.detach();
    auto filling = std::make_shared<FillingBackend>(folder.path());
    store.attach(key, filling);
    put("/kept.txt", "acknowledged");
    put("/replaced.txt", "first version");

    // Far less than 4096 bytes, so the content itself is refused, once for a new file and once for
    // an existing one whose first version must survive.
    filling->room = 100;
    EXPECT_EQ(call("PUT", "/big.bin", std::string(4096, 'b')).status, 507u);
    EXPECT_EQ(call("PUT", "/replaced.txt", std::string(4096, 'r')).status, 507u);
    filling->room = 60;  // the blob fits, the index does not
    EXPECT_EQ(call("PUT", "/small.txt", "s").status, 507u);
    // Starts with whatever the PUT before it left of the 60 bytes, as the room is not filled up
    // again.
    EXPECT_EQ(call("COPY", "/kept.txt", {}, "/copy.txt").status, 507u);

    store.detach();
    // Attaches again with the same key and a plain backend, so the checks below see what is on
    // disk and not what the store had in memory when the writes failed.
    store.attach(key, std::make_shared<LocalStorageBackend>(folder.path()));
    EXPECT_EQ(text(call("GET", "/kept.txt").content()), "acknowledged");
    EXPECT_EQ(text(call("GET", "/replaced.txt").content()), "first version");
    EXPECT_EQ(call("GET", "/big.bin").status, 404u);
}

TEST_F(DavRequestHandlerTest, Delete) {
    put("/d/f.txt", "x");
    // Deleting a folder takes the files below it too, and a second DELETE finds nothing left.
    EXPECT_EQ(call("DELETE", "/d").status, 204u);
    EXPECT_FALSE(store.isFile("/d/f.txt"));
    EXPECT_EQ(call("DELETE", "/d").status, 404u);
}

TEST_F(DavRequestHandlerTest, MoveAndCopy) {
    put("/src.txt", "payload");
    // The destination may be a full URL: scheme, host and the share prefix are dropped and %20 is
    // decoded, which leaves "/copy of src.txt".
    EXPECT_EQ(
        call("COPY", "/src.txt", "", "http://127.0.0.1:1/DavWWWRoot/copy%20of%20src.txt").status,
        201u);
    EXPECT_EQ(text(call("GET", "/copy of src.txt").content()), "payload");
    // The trailing slash does not turn the target into a folder: the file is stored as "/moved"
    // and read from there below.
    EXPECT_EQ(call("MOVE", "/src.txt", "", "/moved/").status, 201u);
    EXPECT_FALSE(store.isFile("/src.txt"));
    EXPECT_EQ(text(call("GET", "/moved").content()), "payload");
    // Replacing an existing target is still 201.
    EXPECT_EQ(call("COPY", "/moved", "", "/copy of src.txt").status, 201u);

    // The source does not exist in any of these rows, so they show the order of the checks: a
    // missing or undecodable destination gives 400 first, and only a good one leads to the 404 for
    // the source.
    const std::pair<std::optional<std::string>, unsigned> failures[] = {
        {std::nullopt, 400u}, {"http://h/%zz", 400u}, {"/elsewhere", 404u}};
    for (const auto& [destination, status] : failures) {
        EXPECT_EQ(call("MOVE", "/absent", "", destination).status, status);
        EXPECT_EQ(call("COPY", "/absent", "", destination).status, status);
    }
}

TEST_F(DavRequestHandlerTest, LockGivesFreshTokenWithExactBody) {
    const auto first = call("LOCK", "/does/not/exist");
    // The path does not exist, and the first lock on it does not stand in the way: each request is
    // simply given a token of its own.
    const auto second = call("LOCK", "/does/not/exist");
    ASSERT_EQ(first.status, 200u);
    EXPECT_EQ(first.contentType, kXml);
    ASSERT_EQ(first.headers.size(), 1u);
    EXPECT_EQ(first.headers[0].first, "Lock-Token");
    // The pattern accepts only a random UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b. Its single capture is the UUID without the angle brackets and the
    // scheme.
    const std::regex header(
        "<opaquelocktoken:([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})>");
    std::smatch token;
    ASSERT_TRUE(std::regex_match(first.headers[0].second, token, header));
    // Builds the expected body from the token found in the header, so header and body must name
    // the same one.
    EXPECT_EQ(text(first.content()), DavXml::lockDiscovery(token[1].str()));
    EXPECT_NE(first.headers[0].second, second.headers[0].second);
    EXPECT_EQ(call("UNLOCK", "/anything").status, 204u);
}

TEST_F(DavRequestHandlerTest, ProppatchEchoesNamesForThePathWithoutPrefix) {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propertyupdate xmlns:D=\"DAV:\" "
        "xmlns:Z=\"urn:schemas-microsoft-com:\"><D:set><D:prop><Z:Win32LastModifiedTime>Mon, 01 "
        "Jan 2024 10:00:00 GMT</Z:Win32LastModifiedTime></D:prop></D:set></D:propertyupdate>";
    const auto response = call("PROPPATCH", "/DavWWWRoot/new%20dir/a&b/", body);
    EXPECT_EQ(response.status, 207u);
    EXPECT_EQ(response.contentType, kXml);
    // The prefix and the trailing slash are gone and the path is encoded again, so "a&b" becomes
    // "a%26b"; PROPFIND, by contrast, keeps the prefix in its hrefs. The names include the
    // wrappers D:set and D:prop but not the root element.
    EXPECT_EQ(text(response.content()),
              DavXml::propPatchResult("/new%20dir/a%26b",
                                      {"D:set", "D:prop", "Z:Win32LastModifiedTime"}));
    // The byte 0xFF can never occur in UTF-8, so the body is refused before any names are echoed.
    const auto invalid = call("PROPPATCH", "/x", "<prop>\xFF</prop>");
    EXPECT_EQ(invalid.status, 500u);
    EXPECT_EQ(text(invalid.content()), "Error: Request body is not valid UTF-8");
}

TEST_F(DavRequestHandlerTest, OtherMethodsAnd405) {
    EXPECT_EQ(call("OPTIONS", "/").status, 200u);
    EXPECT_TRUE(call("OPTIONS", "/").content().empty());
    // Method names are compared with their case: "get" is as unknown as "SEARCH".
    for (const char* method : {"PATCH", "get", "SEARCH", "POST"}) {
        const auto response = call(method, "/");
        EXPECT_EQ(response.status, 405u) << method;
        EXPECT_TRUE(response.content().empty());
    }
}

TEST_F(DavRequestHandlerTest, ActivityCountsReadsAndWritesOnly) {
    // The second value is the kind expected in the log line; a null pointer means that the method
    // must leave no line at all.
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "READ"},     {"HEAD", "READ"},     {"PROPFIND", "READ"}, {"PUT", "WRITE"},
        {"DELETE", "WRITE"}, {"MKCOL", "WRITE"},   {"MOVE", "WRITE"},    {"PROPPATCH", "WRITE"},
        {"COPY", "WRITE"},   {"OPTIONS", nullptr}, {"LOCK", nullptr},    {"UNLOCK", nullptr},
        {"BREW", nullptr},
    };
    for (const auto& [method, kind] : cases) {
        log.clear();
        // The line shows the decoded path without the prefix but with its trailing slash. It does
        // not depend on the outcome: the first GET finds nothing at this path and is logged all
        // the same.
        call(method, "/DavWWWRoot/some%20dir/");
        if (kind) {
            EXPECT_THAT(log, ElementsAre(std::string("Filesystem I/O Event: ") + kind + " (" +
                                         method + ") on /some dir/. Inactivity timer refreshed."));
        } else {
            EXPECT_TRUE(log.empty()) << method;
        }
    }
}

TEST_F(DavRequestHandlerTest, LastActivityMovesOnlyWithFileRequests) {
    EXPECT_FALSE(activity.lastActivity());
    call("LOCK", "/a");
    EXPECT_FALSE(activity.lastActivity());
    // The last activity is kept in real system time. The manual clock drives only the quota, so
    // the bound has to come from the system clock.
    const auto before = std::chrono::system_clock::now();
    call("GET", "/");
    ASSERT_TRUE(activity.lastActivity());
    EXPECT_GE(*activity.lastActivity(), before);
}

TEST_F(DavRequestHandlerTest, UndecodablePathIs400WithoutActivity) {
    // Three ways to fail: an escape that is not hexadecimal, a UTF-8 sequence cut off after its
    // first byte, and a target that does not start with a slash. Each must stop before the
    // activity log and before the store.
    for (const char* target : {"/%zz", "/%C3", "*"}) {
        const auto response = call("PUT", target, "data");
        EXPECT_EQ(response.status, 400u) << target;
        EXPECT_TRUE(response.content().empty());
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(store.listChildren("/").empty());
}

/// One request against a small tree, its status, and the whole tree afterwards.
struct TreeCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* label;
    const char* method;
    const char* target;
    std::optional<std::string> destination;
    std::map<std::string, std::string> headers;  // "overwrite", "depth"
    unsigned status;
    /// Files as "path=content" and folders as "path/", in order; "" for the tree unchanged.
    const char* tree;
    // Comes last and has a default, so only a row that sends a body has to name it.
    const char* body = "";
};

// Must be in the byte order that tree() sorts by. A slash sorts before letters and before "=", so
// a folder comes directly before what it holds, and "/d/sub/y.txt" before "/d/x.txt".
constexpr const char* kInitialTree =
    "/a.txt=A /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z";

// Adds only the parameter interface, as the base fixture already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class DavTreeRulesTest : public DavRequestHandlerTest,
                         public ::testing::WithParamInterface<TreeCase> {
  protected:
    void SetUp() override {
        // Has to run first: it attaches the store, and without a key the puts below would answer
        // 403.
        DavRequestHandlerTest::SetUp();
        put("/a.txt", "A");
        put("/b.txt", "B");
        // The folders /d, /d/sub and /e are not made by MKCOL but come into being with the files
        // put into them.
        put("/d/x.txt", "X");
        put("/d/sub/y.txt", "Y");
        put("/e/z.txt", "Z");
        // Makes sure that the starting point is the one the table assumes. If it differs, the
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(tree(), kInitialTree);
    }

    /// Every file and folder of the index, listed or not, sorted; a path that is both file
    /// and folder shows twice.
    std::string tree() {
        std::vector<std::string> items;
        // Walks a snapshot of the index instead of listing folders, so an entry whose parent is
        // missing would show up as well.
        const auto index = store.indexSnapshot();
        for (const auto& [path, entry] : index.files()) {
            // Reads each file back through the store, so an index entry that a move or copy leaves
            // pointing at the wrong content shows in the result.
            items.push_back(std::string(path) + "=" + text(*store.readFile(path)));
        }
        for (const auto& [path, unused] : index.directories()) items.push_back(std::string(path) + "/");
        std::sort(items.begin(), items.end());
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
        return out;
    }
};

TEST_P(DavTreeRulesTest, AnswersAndLeavesTheTree) {
    const auto& c = GetParam();
    // Goes to the handler directly, as call() has no parameter for the overwrite header. Depth
    // stays empty here and is set below only if the row names it, so "no header" remains a case of
    // its own.
    DavRequest request{c.method,      c.target,        std::nullopt,
                       c.destination, toBytes(c.body), std::nullopt};
    if (c.headers.contains("depth")) request.depth = c.headers.at("depth");
    if (c.headers.contains("overwrite")) request.overwrite = c.headers.at("overwrite");
    EXPECT_EQ(handler.handle(request).status, c.status);
    // An empty string in the row stands for the initial tree, so a refused request is checked for
    // leaving nothing half done.
    EXPECT_EQ(tree(), *c.tree ? c.tree : kInitialTree);
}

const std::map<std::string, std::string> kNoOverwrite = {{"overwrite", "F"}};
const std::map<std::string, std::string> kOverwrite = {{"overwrite", "T"}};

// Each row gets a new fixture and folder, so rows do not affect each other. As a trace,
// MoveOverFolder moves /d onto /e: /e/z.txt disappears and /d/sub/y.txt becomes /e/sub/y.txt. Some
// rows fix the order of the checks: moving /d/sub onto its parent /d gives 403 with T but 412 with
// F, so the overwrite rule comes before the one about the parent. The function at the end names
// each instance by its label instead of a number.
INSTANTIATE_TEST_SUITE_P(
    Requests, DavTreeRulesTest,
    ::testing::Values(
        // Overwrite: F never replaces; T (or no header) does.
        TreeCase{"CopyOverFileRefused", "COPY", "/a.txt", "/b.txt", kNoOverwrite, 412, ""},
        TreeCase{"MoveOverFileRefused", "MOVE", "/a.txt", "/b.txt", kNoOverwrite, 412, ""},
        TreeCase{"MoveOverFolderRefused", "MOVE", "/d", "/e", kNoOverwrite, 412, ""},
        TreeCase{"CopyToNewNameWithF", "COPY", "/a.txt", "/c.txt", kNoOverwrite, 201,
                 "/a.txt=A /b.txt=B /c.txt=A /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ "
                 "/e/z.txt=Z"},
        TreeCase{"CopyOverFile", "COPY", "/a.txt", "/b.txt", kOverwrite, 201,
                 "/a.txt=A /b.txt=A /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z"},
        TreeCase{"MoveOverFileWithoutHeader",
                 "MOVE",
                 "/a.txt",
                 "/b.txt",
                 {},
                 201,
                 "/b.txt=A /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z"},
        // A replaced folder goes first: nothing of it is merged into the result.
        TreeCase{"MoveOverFolder", "MOVE", "/d", "/e", kOverwrite, 201,
                 "/a.txt=A /b.txt=B /e/ /e/sub/ /e/sub/y.txt=Y /e/x.txt=X"},
        TreeCase{"CopyOverFolder",
                 "COPY",
                 "/d",
                 "/e",
                 {},
                 201,
                 "/a.txt=A /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/sub/ "
                 "/e/sub/y.txt=Y /e/x.txt=X"},
        TreeCase{"MoveFileOverFolder", "MOVE", "/a.txt", "/e", kOverwrite, 201,
                 "/b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e=A"},
        TreeCase{"MoveFolderOverFile", "MOVE", "/e", "/a.txt", kOverwrite, 201,
                 "/a.txt/ /a.txt/z.txt=Z /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X"},
        // Into itself, or over a folder that holds the source.
        TreeCase{"MoveIntoOwnSubtree", "MOVE", "/d", "/d/sub/inner", {}, 403, ""},
        TreeCase{"CopyIntoOwnSubtree", "COPY", "/d", "/d/copy", {}, 403, ""},
        TreeCase{"MoveOntoItself", "MOVE", "/d/x.txt", "/d/x.txt", {}, 403, ""},
        TreeCase{"MoveRootAnywhere", "MOVE", "/", "/r", {}, 403, ""},
        TreeCase{"MoveOverOwnParent", "MOVE", "/d/sub", "/d", kOverwrite, 403, ""},
        TreeCase{"MoveOverOwnParentWithF", "MOVE", "/d/sub", "/d", kNoOverwrite, 412, ""},
        // The destination's parent must be a folder.
        TreeCase{"MoveIntoMissingFolder", "MOVE", "/a.txt", "/none/a.txt", {}, 409, ""},
        TreeCase{"CopyFolderIntoMissingFolder", "COPY", "/d", "/none/d", {}, 409, ""},
        TreeCase{"CopyBelowAFile", "COPY", "/a.txt", "/b.txt/a.txt", {}, 409, ""},
        // Depth: a copy may take a folder alone; a move takes it whole.
        TreeCase{"CopyFolderAlone",
                 "COPY",
                 "/d",
                 "/f",
                 {{"depth", "0"}},
                 201,
                 "/a.txt=A /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z /f/"},
        TreeCase{"CopyFolderAloneOverFolder",
                 "COPY",
                 "/d",
                 "/e",
                 {{"depth", "0"}},
                 201,
                 "/a.txt=A /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/"},
        TreeCase{"CopyFolderWhole",
                 "COPY",
                 "/d",
                 "/f",
                 {{"depth", "infinity"}},
                 201,
                 "/a.txt=A /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z /f/ "
                 "/f/sub/ /f/sub/y.txt=Y /f/x.txt=X"},
        TreeCase{"CopyFileWithDepthZero",
                 "COPY",
                 "/a.txt",
                 "/c.txt",
                 {{"depth", "0"}},
                 201,
                 "/a.txt=A /b.txt=B /c.txt=A /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ "
                 "/e/z.txt=Z"},
        TreeCase{"CopyFolderDepthOne", "COPY", "/d", "/f", {{"depth", "1"}}, 400, ""},
        TreeCase{"MoveFolderDepthZero", "MOVE", "/d", "/f", {{"depth", "0"}}, 400, ""},
        TreeCase{"UnknownOverwrite", "COPY", "/a.txt", "/c.txt", {{"overwrite", "maybe"}}, 400, ""},
        TreeCase{"MissingSource", "COPY", "/none", "/c.txt", {}, 404, ""},
        // Names that may not be stored, as destination or as target.
        TreeCase{"MoveToControlName", "MOVE", "/a.txt", "/bell%07.txt", {}, 400, ""},
        TreeCase{"CopyToDotDot", "COPY", "/a.txt", "/d/..", {}, 400, ""},
        TreeCase{"PutNul", "PUT", "/nul%00byte.txt", std::nullopt, {}, 400, ""},
        TreeCase{"PutDel", "PUT", "/del%7F.txt", std::nullopt, {}, 400, ""},
        TreeCase{"PutDotSegment", "PUT", "/d/%2E%2E/up.txt", std::nullopt, {}, 400, ""},
        TreeCase{"MkcolControl", "MKCOL", "/line%0Afeed", std::nullopt, {}, 400, ""},
        TreeCase{"MkcolEmptySegment", "MKCOL", "/d//g", std::nullopt, {}, 400, ""},
        // MKCOL: a missing parent is a conflict; an existing file or folder is refused.
        TreeCase{"MkcolNew",
                 "MKCOL",
                 "/d/g",
                 std::nullopt,
                 {},
                 201,
                 "/a.txt=A /b.txt=B /d/ /d/g/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z"},
        TreeCase{"MkcolMissingParent", "MKCOL", "/none/g", std::nullopt, {}, 409, ""},
        TreeCase{"MkcolBelowFile", "MKCOL", "/a.txt/g", std::nullopt, {}, 409, ""},
        TreeCase{"MkcolOverFile", "MKCOL", "/a.txt", std::nullopt, {}, 405, ""},
        TreeCase{"MkcolOverFolder", "MKCOL", "/d/", std::nullopt, {}, 405, ""},
        TreeCase{"MkcolRoot", "MKCOL", "/", std::nullopt, {}, 405, ""},
        TreeCase{"MkcolWithBody", "MKCOL", "/g", std::nullopt, {}, 415, "", "<x/>"},
        // PUT creates missing folders (as the drive always has), but never below a file or
        // over a folder.
        TreeCase{"PutIntoMissingFolders",
                 "PUT",
                 "/n/m/f.txt",
                 std::nullopt,
                 {},
                 201,
                 "/a.txt=A /b.txt=B /d/ /d/sub/ /d/sub/y.txt=Y /d/x.txt=X /e/ /e/z.txt=Z /n/ "
                 "/n/m/ /n/m/f.txt="},
        TreeCase{"PutBelowFile", "PUT", "/a.txt/f.txt", std::nullopt, {}, 409, ""},
        TreeCase{"PutOverFolder", "PUT", "/d", std::nullopt, {}, 405, ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillvex
