#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillvex {

/// What vault.json says about questions recovery, read anew at every query.
struct QuestionsRecoveryStatus {
    /// "questions_recovery_enabled" is true (false when the file or the key is missing).
    bool enabled = false;
    /// The stored recovery address, when there is one.
    std::optional<std::string> email;
    /// The stored question texts in slot order; empty when missing or malformed.
    std::vector<std::string> questions;
};

}  // namespace quillvex
