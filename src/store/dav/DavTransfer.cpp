#include "store/dav/DavTransfer.h"

#include <boost/beast/core/string.hpp>
#include <exception>

#include "store/VaultStore.h"
#include "store/backend/StorageError.h"
#include "store/dav/DavExchange.h"
#include "store/dav/DavRequestPath.h"
#include "store/dav/DavTree.h"

namespace quillvex {

std::optional<bool> DavTransfer::overwriteOf(const DavRequest& request) {
    if (!request.overwrite) return true;
    if (boost::beast::iequals(*request.overwrite, "T")) return true;
    if (boost::beast::iequals(*request.overwrite, "F")) return false;
    return std::nullopt;
}

std::optional<DavTransfer::Reach> DavTransfer::reachOf(Kind kind, const DavRequest& request) {
    if (!request.depth || boost::beast::iequals(*request.depth, "infinity")) return Reach::Whole;
    // A folder moves whole or not at all; only a copy may leave the content behind.
    if (kind == Kind::Copy && *request.depth == "0") return Reach::FolderAlone;
    return std::nullopt;
}

unsigned DavTransfer::run(Kind kind, std::string_view source, const DavRequest& request) {
    if (!request.destination) return 400;
    std::string destination;
    try {
        destination = DavRequestPath::fromDestination(*request.destination);
    } catch (const DavBadPathError&) {
        return 400;
    }
    const auto overwrite = overwriteOf(request);
    if (!overwrite || !DavRequestPath::isStorable(destination)) return 400;

    const bool sourceIsFile = store_.isFile(source);
    if (!sourceIsFile && !store_.isDirectory(source)) return 404;
    auto reach = sourceIsFile ? std::optional(Reach::Whole) : reachOf(kind, request);
    if (!reach) return 400;
    // Into itself: a move would leave its files in a folder that no longer exists.
    if (DavTree::isSameOrBelow(destination, source)) return 403;

    try {
        return transfer(kind, *reach, source, destination, *overwrite);
    } catch (const StorageFullError&) {
        return 507;
    } catch (const std::exception&) {
        return 500;
    }
}

unsigned DavTransfer::transfer(Kind kind, Reach reach, std::string_view source,
                               const std::string& destination, bool overwrite) {
    const DavTree tree(store_);
    if (!tree.parentIsFolder(destination)) return 409;
    const bool replace = tree.exists(destination);
    if (replace) {
        if (!overwrite) return 412;
        // Replacing a folder that holds the source would delete the source with it.
        if (DavTree::isSameOrBelow(source, destination)) return 403;
    }
    // The store replaces what is at the destination in the same change as the transfer (the
    // old blobs go only once it is stored), so one that fails leaves the destination as it was.
    bool done = false;
    if (reach == Reach::FolderAlone) {
        done = store_.makeDirectory(destination, replace);
    } else if (kind == Kind::Move) {
        done = store_.move(source, destination, replace);
    } else {
        done = store_.copy(source, destination, replace);
    }
    return done ? 201 : 404;
}

}  // namespace quillvex
