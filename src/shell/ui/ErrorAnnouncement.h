#pragma once

#include <string>

#include "controller/VaultState.h"

namespace quillvex {

/// How the main window announces a newly published vault state.
struct ErrorAnnouncement {
    enum class Kind { None, DriverDialog, Notice };

    Kind kind = Kind::None;
    /// Notice: the error's message.
    std::string message;

    bool operator==(const ErrorAnnouncement&) const = default;
};

/// Errors are announced: the missing-driver error by its dialog, any other by a notice with
/// its message; so is an unlock that carries a message.
ErrorAnnouncement announcementFor(const VaultState& state);

}  // namespace quillvex
