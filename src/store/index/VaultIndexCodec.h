#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "store/index/VaultIndex.h"

namespace quillvex {

/// The stored text of a vault index has a shape this program cannot use: not JSON, not
/// UTF-8, not an object, a member of the wrong type, or a uuid that is not canonical.
class IndexFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Turns a VaultIndex into its compact JSON text and back, keeping the member order of
/// "files" and "directories" and the "version" number as it was written.
class VaultIndexCodec {
  public:
    /// {"version":…,"files":{path:{"uuid":…,"size":…,"lastModified":…},…},"directories":[…]};
    /// no whitespace, non-ASCII characters written as themselves.
    static std::string encode(const VaultIndex& index);
    /// As encode(), into `out` (replacing its content), whose capacity is kept for the next
    /// call: the index is encoded after every change, and reusing one buffer spares a large
    /// fresh allocation each time.
    static void encode(const VaultIndex& index, std::string& out);
    /// Strict: throws IndexFormatError for anything but a well-formed index object. Missing
    /// members read as their empty value; unknown members are skipped.
    static VaultIndex decode(std::string_view text);

    /// Whether `text` is valid UTF-8, the only text the stored index can hold and read back.
    static bool isValidUtf8(std::string_view text);
};

}  // namespace quillvex
