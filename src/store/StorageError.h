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

}  // namespace quillvex
