#pragma once

#include <stdexcept>
#include <string>

namespace quillvex {

/// A failure of the vault store or of one of its backends. The text is meant for the user
/// (the WebDAV server forwards it in its error answers), so it never carries key material.
class StorageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The storage has no room left for an item (a full disk or an exhausted quota). The item it
/// was about to replace, and everything stored before, is still intact.
class StorageFullError : public StorageError {
  public:
    using StorageError::StorageError;
};

/// A move or copy refused because a file and a directory would share a path; nothing changed.
class PathKindClashError : public StorageError {
  public:
    using StorageError::StorageError;
};

}  // namespace quillvex
