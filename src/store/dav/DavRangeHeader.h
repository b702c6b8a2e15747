#pragma once

#include <optional>
#include <string_view>

#include "store/ByteRange.h"

namespace quillvex {

/// Reads a `Range` request header of the `bytes` unit. One range is served as asked; anything
/// else (another unit, a malformed header, several ranges) gives none, and the whole file is
/// then sent with 200, as a server may do for any range it does not take. Several ranges
/// would need a multipart body, which the drive's clients never ask for.
class DavRangeHeader {
  public:
    static std::optional<ByteRange> parse(std::string_view value);
};

}  // namespace quillvex
