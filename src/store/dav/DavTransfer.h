#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillvex {

class VaultStore;
struct DavRequest;

/// MOVE and COPY with the rules that keep a client's data: `Overwrite: F` never replaces
/// anything (412), a destination inside its own source is refused (403), a destination whose
/// parent folder is missing is refused (409), and COPY with `Depth: 0` copies a folder
/// without its content. A replaced folder is deleted first, so the result is the source's
/// tree and nothing of what stood there before.
class DavTransfer {
  public:
    enum class Kind { Move, Copy };

    explicit DavTransfer(VaultStore& store) : store_(store) {}

    /// The status of the answer (201 whether or not something was replaced).
    unsigned run(Kind kind, std::string_view source, const DavRequest& request);

  private:
    enum class Reach { Whole, FolderAlone };

    /// Overwrite "T" (or absent) or "F"; none for anything else.
    static std::optional<bool> overwriteOf(const DavRequest& request);
    /// How much of a folder the request moves or copies; none for a Depth it cannot take.
    static std::optional<Reach> reachOf(Kind kind, const DavRequest& request);
    unsigned transfer(Kind kind, Reach reach, std::string_view source,
                      const std::string& destination, bool overwrite);

    VaultStore& store_;
};

}  // namespace quillvex
