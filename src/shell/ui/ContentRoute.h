#pragma once

#include <string>

#include "controller/VaultState.h"
#include "ui/NavigationTypes.h"

namespace quillvex {

/// What the main window's content area shows.
enum class ContentKind { Settings, Recovery, Progress, Setup, Unlock, Unlocked, Unknown };

/// The content for a view and a vault state: a screen, or the progress card with its message,
/// or the "Unknown State" text.
struct ContentRoute {
    ContentKind kind = ContentKind::Unknown;
    /// Progress: the card's message; Unknown: the text shown.
    std::string message;

    bool operator==(const ContentRoute&) const = default;
};

/// Settings and recovery whatever the vault state; on the dashboard the vault state decides,
/// and a failed operation shows the screen of the state it falls back to.
ContentRoute contentRouteFor(ActiveView view, const VaultState& state);

/// The QML type of the screen of `kind` ("SetupScreen", "UnlockScreen", ...); empty for the
/// progress card and the unknown state, which the main screen draws itself.
const char* contentScreenName(ContentKind kind);

}  // namespace quillvex
