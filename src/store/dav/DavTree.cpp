/*
 * Answers placement questions by asking the store what exists and by cutting and comparing path
 * text, without changing the store.
 */
#include "store/dav/DavTree.h"

#include "store/VaultStore.h"

namespace quillvex {

bool DavTree::exists(std::string_view path) const {
    return store_.isFile(path) || store_.isDirectory(path);
}

bool DavTree::parentIsFolder(std::string_view path) const {
    const auto parent = parentOf(path);
    return store_.isDirectory(parent) && !store_.isFile(parent);
}

bool DavTree::hasFileAncestor(std::string_view path) const {
    // Each step drops the last segment, so "/a/b/c" checks "/a/b" and then "/a" before the loop
    // ends at "/".
    for (auto ancestor = parentOf(path); ancestor != "/"; ancestor = parentOf(ancestor)) {
        if (store_.isFile(ancestor)) return true;
    }
    return false;
}

std::string_view DavTree::parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? "/" : path.substr(0, slash);
}

bool DavTree::isSameOrBelow(std::string_view path, std::string_view ancestor) {
    // The root needs its own case: for "/a" the character after the matched "/" is "a", so the
    // separator test below would fail.
    if (ancestor == "/") return true;
    return path.starts_with(ancestor) &&
           (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

}  // namespace quillvex
