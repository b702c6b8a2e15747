#pragma once

#include "store/backend/StorageError.h"

namespace quillvex {

/// A failure of an FTP exchange (connecting, logging in, a refused command, a broken
/// transfer) or of FTP settings that cannot be used. Its text is shown to the user as is.
class FtpError : public StorageError {
  public:
    using StorageError::StorageError;
};

}  // namespace quillvex
