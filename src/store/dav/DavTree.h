#pragma once

#include <string_view>

namespace quillvex {

class VaultStore;

/// What the vault tree says about a place before something is created there: whether a path
/// is taken, whether its parent is a folder, and how two paths nest.
class DavTree {
  public:
    explicit DavTree(const VaultStore& store) : store_(store) {}

    /// A file or a folder ("/" included).
    bool exists(std::string_view path) const;
    /// The parent is "/" or a listed folder (not a file).
    bool parentIsFolder(std::string_view path) const;
    /// Some proper ancestor is a file: a new item there would turn that file into a folder.
    bool hasFileAncestor(std::string_view path) const;

    static std::string_view parentOf(std::string_view path);
    /// `path` equals `ancestor` or lies below it ("/ab" is not below "/a").
    static bool isSameOrBelow(std::string_view path, std::string_view ancestor);

  private:
    const VaultStore& store_;
};

}  // namespace quillvex
