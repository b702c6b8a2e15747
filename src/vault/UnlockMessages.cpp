/*
 * Joins the names with a comma before each but the first, then adds the number of factors the
 * level demands.
 */
#include "vault/UnlockMessages.h"

namespace quillvex::unlockmessages {

std::string missingFactors(const std::vector<std::string>& names, int level) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    return "Missing factors: " + list + ". All " + std::to_string(level) +
           " configured factors required.";
}

}  // namespace quillvex::unlockmessages
