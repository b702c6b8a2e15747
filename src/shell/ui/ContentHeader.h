#pragma once

#include <string>

#include "controller/VaultState.h"
#include "ui/NavigationTypes.h"

namespace quillvex {

/// The colour of the header's subtitle.
enum class HeaderTone { Neutral, Success, Danger };

/// The header of the content area: an icon, a title and a subtitle, the subtitle optionally
/// led by its own icon. Icons are Material icon names.
struct ContentHeader {
    std::string icon;
    std::string title;
    std::string subtitle;
    std::string subtitleIcon;
    HeaderTone tone = HeaderTone::Neutral;

    bool operator==(const ContentHeader&) const = default;
};

ContentHeader contentHeaderFor(ActiveView view, VaultState::Kind kind);

}  // namespace quillvex
