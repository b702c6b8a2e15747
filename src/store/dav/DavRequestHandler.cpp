/*
 * Maps each WebDAV request to calls on the vault store and turns the outcome into a status,
 * headers and a body. handle() decodes the path, records the activity and dispatches by method;
 * exceptions that a method does not translate itself become 507 or 500 there. An upload takes two
 * steps: beginPut() supplies the blob that the body is sealed into, and put() later commits it
 * under its path. The checks in put() and makeCollection() run in a fixed order, which decides the
 * status when several of them would fail.
 */
#include "store/dav/DavRequestHandler.h"

#include <chrono>
#include <exception>
#include <string>

#include "store/VaultStore.h"
#include "store/dav/DavActivity.h"
#include "store/dav/DavQuota.h"
#include "store/dav/DavRangeHeader.h"
#include "store/dav/DavTransfer.h"
#include "store/dav/DavTree.h"
#include "store/dav/DavXml.h"
#include "store/dav/PropPatchNames.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

using Clock = std::chrono::system_clock;

// Percent-encoded hrefs hold no character that XML would have to escape.
std::string hrefOf(std::string_view path, bool isDirectory, bool underSharePrefix) {
    // Directories end in a slash and files do not: the folder "/my docs" becomes "/my%20docs/",
    // while the root stays "/". The share prefix is put back when the request carried it, so the
    // hrefs match the address the client used.
    std::string href = underSharePrefix ? std::string(DavRequestPath::kSharePrefix) : "";
    href += DavRequestPath::percentEncode(path);
    if (isDirectory && href.back() != '/') href += '/';
    return href;
}

std::string displayNameOf(std::string_view path) {
    // Unlike an href, the name is not percent-encoded, so it has to be escaped for XML here.
    // "/docs/a.txt" gives "a.txt", and the root has no name.
    return path == "/" ? "" : DavXml::escape(path.substr(path.rfind('/') + 1));
}

DavEntry directoryEntry(std::string_view path, bool underSharePrefix) {
    // Directories report size 0 and the current time, so their modification time differs from one
    // listing to the next.
    return {hrefOf(path, true, underSharePrefix), displayNameOf(path), true, 0, Clock::now()};
}

DavEntry fileEntry(std::string_view path, const FileEntry& entry, bool underSharePrefix) {
    return {hrefOf(path, false, underSharePrefix), displayNameOf(path), false, entry.size,
            entry.modifiedTime()};
}

}  // namespace

DavRequestHandler::DavRequestHandler(VaultStore& store, DavQuota& quota, DavActivity& activity,
                                     const CryptoEngine& crypto)
    : store_(store), quota_(quota), activity_(activity), crypto_(crypto) {}

DavResponse DavRequestHandler::handle(DavRequest& request) {
    try {
        DavRequestPath target;
        // This inner try covers the path alone, so only a bad request path becomes 400 here; a
        // DavBadPathError thrown later would not be caught by it.
        try {
            target = DavRequestPath::fromTarget(request.target);
        } catch (const DavBadPathError&) {
            return DavResponse::empty(400);
        }
        // Recorded before dispatch, so requests that fail or use an unsupported method count as
        // well, but those with a bad path do not.
        activity_.record(request.method, target.decoded);
        return dispatch(request, target);
    } catch (const StorageFullError& error) {
        return DavResponse::text(507, {}, std::string("Error: ") + error.what());
    } catch (const std::exception& error) {
        return DavResponse::text(500, {}, std::string("Error: ") + error.what());
    }
}

DavResponse DavRequestHandler::dispatch(DavRequest& request, const DavRequestPath& target) {
    // The comparison is case-sensitive, as HTTP methods are: "get" ends in 405.
    const std::string_view method = request.method;
    if (method == "OPTIONS") return DavResponse::empty(200);
    if (method == "PROPFIND") return propfind(request, target);
    if (method == "GET" || method == "HEAD") return get(request, target);
    if (method == "PUT") return put(request, target);
    if (method == "DELETE") return remove(target);
    if (method == "MKCOL") return makeCollection(request, target);
    if (method == "MOVE") return transfer(request, target, DavTransfer::Kind::Move);
    if (method == "COPY") return transfer(request, target, DavTransfer::Kind::Copy);
    if (method == "LOCK") return lock();
    if (method == "UNLOCK") return DavResponse::empty(204);
    if (method == "PROPPATCH") return propPatch(request, target);
    return DavResponse::empty(405);
}

DavResponse DavRequestHandler::propfind(const DavRequest& request, const DavRequestPath& target) {
    // Without a backend there is nothing to ask, and the last known quota is reported. The lambda
    // may hold `backend` by reference because refresh() calls it, if at all, before returning.
    if (auto backend = store_.backend()) {
        quota_.refresh([&backend] { return backend->diskSpaceLocation(); });
    }
    // A missing Depth header is read as "1". "infinity" goes no deeper than that either, and any
    // other value, such as "0", lists the directory alone.
    const std::string depth = request.depth.value_or("1");
    const auto& path = target.path;

    std::vector<DavEntry> entries;
    if (store_.isDirectory(path)) {
        entries.push_back(directoryEntry(path, target.underSharePrefix));
        if (depth == "1" || depth == "infinity") {
            for (const auto& child : store_.listChildren(path)) {
                // A child without an entry is listed as a directory, which also keeps the
                // dereference below valid.
                entries.push_back(
                    child.isDirectory || !child.entry
                        ? directoryEntry(child.path, target.underSharePrefix)
                        : fileEntry(child.path, *child.entry, target.underSharePrefix));
            }
        }
    } else if (const auto entry = store_.fileEntry(path)) {
        entries.push_back(fileEntry(path, *entry, target.underSharePrefix));
    } else {
        return DavResponse::empty(404);
    }

    const auto quota = quota_.current();
    return DavResponse::text(207, std::string(kXmlType),
                             DavXml::multistatus(entries, quota.total, quota.free));
}

DavResponse DavRequestHandler::get(const DavRequest& request, const DavRequestPath& target) {
    const bool head = request.method == "HEAD";
    if (store_.isFile(target.path)) {
        // None means the whole file with 200; a range that was understood leads to 206, or to 416
        // when it cannot be satisfied.
        const auto range = rangeOf(request);
        std::optional<FileStream> content;
        try {
            content = store_.openFile(target.path, FileStream::kChunk, range);
        } catch (const std::exception& error) {
            return DavResponse::text(500, {}, std::string("Decryption error: ") + error.what());
        }
        // The file was there a moment ago, but another request may have removed it since, so an
        // empty result is a plain 404.
        if (!content) return DavResponse::empty(404);
        const std::string size = std::to_string(content->size());
        if (!content->satisfiable()) {
            auto refusal = DavResponse::empty(416);
            // The refusal names the full size, so that the client can ask again with a range that
            // fits.
            refusal.headers.emplace_back("Content-Range", "bytes */" + size);
            refusal.headers.emplace_back("Accept-Ranges", "bytes");
            return refusal;
        }
        DavResponse response;
        response.headers.emplace_back("Accept-Ranges", "bytes");
        if (range) {
            // Content-Range counts its last byte inclusively, hence the minus one: offset 100 and
            // length 50 in a file of 1000 bytes give "bytes 100-149/1000".
            response.status = 206;
            response.headers.emplace_back(
                "Content-Range", "bytes " + std::to_string(content->offset()) + "-" +
                                     std::to_string(content->offset() + content->length() - 1) +
                                     "/" + size);
        }
        response.contentType = std::string(kFileType);
        response.stream = std::make_shared<FileStream>(std::move(*content));
        // HEAD takes the same way as a GET without a range and differs only in this flag, so both
        // describe the same content.
        response.omitBody = head;
        return response;
    }
    // A GET on any directory shows the fixed status page and not a listing, which comes from
    // PROPFIND.
    if (!store_.isDirectory(target.path)) return DavResponse::empty(404);
    auto response = DavResponse::text(200, std::string(kHtmlType), std::string(kStatusPage));
    response.omitBody = head;
    return response;
}

std::optional<ByteRange> DavRequestHandler::rangeOf(const DavRequest& request) {
    // Ranges are defined for GET alone. If-Range asks for the range only while the file still
    // matches a validator (an entity tag or a Last-Modified date) from an earlier answer; this
    // server sends none, so no If-Range can match and the whole file is the answer.
    if (request.method != "GET" || !request.range || request.ifRange) return std::nullopt;
    return DavRangeHeader::parse(*request.range);
}

DavResponse DavRequestHandler::put(DavRequest& request, const DavRequestPath& target) {
    // Tested ahead of the body's refusal, so a locked vault is answered with 403 whatever happened
    // to the upload.
    if (!store_.hasMasterKey()) return DavResponse::empty(403);
    if (!DavRequestPath::isStorable(target.path)) return DavResponse::empty(400);
    // Missing parent folders are created, as the drive has always done; a file among the
    // ancestors or a folder at the path itself would leave one path both file and folder.
    const DavTree tree(store_);
    if (store_.isDirectory(target.path)) return DavResponse::empty(405);
    // With a file at /a, a PUT to /a/b.txt ends here with 409.
    if (tree.hasFileAncestor(target.path)) return DavResponse::empty(409);
    try {
        // A failure while the body arrived was only stored, since the body had to be read to its
        // end first. Rethrown inside this try, it gets the same 507 or 500 as a failure of the
        // final write.
        if (request.bodyRefusal) std::rethrow_exception(request.bodyRefusal);
        if (request.sealedBody) {
            // The content is already sealed, so only the finishing step is left. Returns above
            // this point leave the blob unfinished in the request.
            store_.finishWrite(target.path, std::move(*request.sealedBody));
            request.sealedBody.reset();
        } else {
            store_.writeFile(target.path, request.body);
        }
    } catch (const StorageFullError& error) {
        return DavResponse::text(507, {}, std::string("Insufficient storage: ") + error.what());
    } catch (const std::exception& error) {
        return DavResponse::text(500, {}, std::string("Encryption write error: ") + error.what());
    }
    // The whole body now lives sealed in the store; drop the plaintext copy at once.
    Bytes().swap(request.body);
    return DavResponse::empty(201);
}

std::optional<PendingBlob> DavRequestHandler::beginPut() {
    // Runs before the body is read, so the target path is not checked here; put() does that before
    // it commits anything.
    return store_.beginWrite();
}

DavResponse DavRequestHandler::remove(const DavRequestPath& target) {
    try {
        return DavResponse::empty(store_.remove(target.path) ? 204 : 404);
    } catch (const std::exception&) {
        // Caught here and not in handle(), so a failed delete gets a 500 without any text.
        return DavResponse::empty(500);
    }
}

DavResponse DavRequestHandler::makeCollection(const DavRequest& request,
                                              const DavRequestPath& target) {
    // No body format for MKCOL is supported; creating the folder while ignoring one would
    // drop what the client asked for.
    if (!request.body.empty()) return DavResponse::empty(415);
    if (!DavRequestPath::isStorable(target.path)) return DavResponse::empty(400);
    const DavTree tree(store_);
    if (tree.exists(target.path)) return DavResponse::empty(405);
    // Unlike PUT, MKCOL creates no missing parents: /a/b needs /a to be a folder already.
    if (!tree.parentIsFolder(target.path)) return DavResponse::empty(409);
    // A refusal by the store after these checks is answered like a path that already exists.
    return DavResponse::empty(store_.makeDirectory(target.path) ? 201 : 405);
}

DavResponse DavRequestHandler::transfer(const DavRequest& request, const DavRequestPath& target,
                                        DavTransfer::Kind kind) {
    // The number that run() returns is sent as the status unchanged, without a body.
    return DavResponse::empty(DavTransfer(store_).run(kind, target.path, request));
}

DavResponse DavRequestHandler::lock() {
    // One token serves both the body and the Lock-Token header, which have to agree. The handler
    // keeps no record of it, and UNLOCK is answered with 204 without looking at a token.
    const auto token = Uuid::random(crypto_);
    auto response = DavResponse::text(200, std::string(kXmlType), DavXml::lockDiscovery(token));
    response.headers.emplace_back("Lock-Token", "<opaquelocktoken:" + token + ">");
    return response;
}

DavResponse DavRequestHandler::propPatch(const DavRequest& request, const DavRequestPath& target) {
    const std::string_view body(reinterpret_cast<const char*>(request.body.data()),
                                request.body.size());
    // Checked before the names are searched, as they go into the XML answer. The exception reaches
    // handle() and becomes a 500.
    if (!DavRequestPath::isValidUtf8(body)) {
        throw std::runtime_error("Request body is not valid UTF-8");
    }
    return DavResponse::text(
        207, std::string(kXmlType),
        DavXml::propPatchResult(hrefOf(target.path, false, false), PropPatchNames::find(body)));
}

}  // namespace quillvex
