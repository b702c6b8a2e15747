#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/index/VaultIndex.h"

namespace quillvex {

/// Brings the changes this device made onto an index that another device stored meanwhile, so
/// that several writers on one vault lose nothing.
///
/// A three-way merge by path: `base` is the index as this device last read or stored it,
/// `mine` is the index in memory now, `theirs` is the one stored now. A path in base but not
/// in mine was deleted here; in mine but not in base (or with another blob) was added or
/// changed here. Those changes go onto theirs; everything else is theirs. A path changed on
/// both sides keeps this device's entry and the other's under a conflict copy name. A path
/// changed here that they deleted is kept; one they changed that was deleted here is kept.
///
/// When theirs does not descend from base as far as its kept ancestors show (two stores
/// crossed, or more stores came between than it keeps), its removals tell what it lacks on
/// purpose: content it notes removed from a path after base (deleted, overwritten, moved) or
/// names under another path does not come back, nor does a folder it notes removed. Any other
/// entry of this device it lacks was never seen there and is kept, as a conflict copy where
/// theirs holds other content at its path (both `restored`), since its blob may be the only
/// copy of a file; so is an empty folder. The merged index holds both sides' removals.
class IndexMerge {
  public:
    struct Result {
        VaultIndex merged;
        /// Entries kept because theirs may never have seen them: path and uuid. Their blobs
        /// may be gone if the other device did delete them; the caller checks.
        std::vector<std::pair<std::string, std::string>> restored;
        /// The conflict copies made, by path.
        std::vector<std::string> conflictCopies;
        /// Paths deleted here that keep the content they wrote there since.
        std::vector<std::string> deletesUndone;
    };

    /// `label` goes into conflict copy names (the time of the merge, for example), after the
    /// name of the copy's writer when known (conflictLabel).
    static Result merge(const VaultIndex& base, const VaultIndex& mine, const VaultIndex& theirs,
                        std::string_view label);

    /// The paths of `index` whose sealed file another entry names too (a merge of two renames
    /// of one file, say), all but one of each: each needs a sealed file of its own, or
    /// deleting one name would destroy the other's content. The one kept is the path that
    /// `theirs` (the index stored now) names it by, else the first.
    static std::vector<std::string> sharedContent(const VaultIndex& index,
                                                  const VaultIndex& theirs);

    /// The label of a conflict copy holding `entry`, made at `when`: "<writer> <when>" when the
    /// entry names the device or profile that wrote it, else `when`.
    static std::string conflictLabel(const FileEntry& entry, std::string_view when);

    /// "<dir>/<stem> (conflict <label>)<extension>", numbered when taken in `index`.
    static std::string conflictCopyPath(std::string_view path, std::string_view label,
                                        const VaultIndex& index);
};

}  // namespace quillvex
