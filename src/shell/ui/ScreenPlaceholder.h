#pragma once

#include <string>
#include <string_view>

namespace quillvex {

/// What the main window shows for a screen or dialog that this build does not contain yet:
/// its title and icon and one line saying so. A screen arrives by dropping its QML file
/// (named after the screen) into its subsystem's ui/ folder; the placeholder then goes away.
struct ScreenPlaceholder {
    std::string title;
    std::string icon;
    std::string line;
    /// Drawn in the danger colour (the alarm).
    bool danger = false;

    bool operator==(const ScreenPlaceholder&) const = default;
};

/// The placeholder of the QML type `screenName`; a generic one for a name it does not know.
ScreenPlaceholder placeholderFor(std::string_view screenName);

}  // namespace quillvex
