/*
 * Decides what the content area shows and names the QML type that draws it. The view is looked at
 * first, then an error is resolved through its fallback state, and what remains is mapped by the
 * state's kind. The functions keep no state, so equal input gives an equal route.
 */
#include "shell/ui/ContentRoute.h"

#include "shell/ui/ShellTexts.h"

namespace quillvex {
namespace {

using Kind = VaultState::Kind;

// A screen's route has an empty message; the progress card and the unknown state carry text.
ContentRoute screen(ContentKind kind) {
    return {kind, {}};
}

// contentRouteFor handles VaultError before calling this, so that case is here to complete the
// switch and ends in the unknown text.
ContentRoute dashboardRoute(Kind kind, const std::string& message) {
    switch (kind) {
        case Kind::Initializing:
            return {ContentKind::Progress, shelltexts::kInitializing};
        case Kind::NoVault:
            return screen(ContentKind::Setup);
        case Kind::Locked:
            return screen(ContentKind::Unlock);
        case Kind::Working:
            return {ContentKind::Progress, message};
        case Kind::Unlocked:
            return screen(ContentKind::Unlocked);
        case Kind::VaultError:
            break;
    }
    return {ContentKind::Unknown, shelltexts::kUnknownState};
}

}  // namespace

ContentRoute contentRouteFor(ActiveView view, const VaultState& state) {
    switch (view) {
        case ActiveView::settings:
            return screen(ContentKind::Settings);
        case ActiveView::recovery:
            return screen(ContentKind::Recovery);
        case ActiveView::dashboard:
            break;
    }
    if (state.kind == Kind::VaultError) {
        // Under an error the screen of the fallback state stays: setup for a missing vault,
        // the open vault when a lock could not save every file, the unlock screen otherwise.
        if (state.fallback == Kind::NoVault) return screen(ContentKind::Setup);
        // For example, an error with fallback Unlocked keeps the open vault, while Locked, Working
        // or Initializing all give the unlock screen.
        return screen(state.fallback == Kind::Unlocked ? ContentKind::Unlocked
                                                       : ContentKind::Unlock);
    }
    return dashboardRoute(state.kind, state.message);
}

// The names are string literals, so the caller may keep the pointer and must not free it.
const char* contentScreenName(ContentKind kind) {
    switch (kind) {
        case ContentKind::Settings:
            return "SettingsScreen";
        case ContentKind::Recovery:
            return "RecoveryView";
        case ContentKind::Setup:
            return "SetupScreen";
        case ContentKind::Unlock:
            return "UnlockScreen";
        case ContentKind::Unlocked:
            return "UnlockedVaultView";
        case ContentKind::Progress:
        case ContentKind::Unknown:
            break;
    }
    return "";
}

}  // namespace quillvex
