#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/GraphicalSession.h"

namespace quillvex {
namespace {

#if !defined(_WIN32)
TEST(GraphicalSessionTest, AWindowNeedsADisplayThatQtsPlatformCanUse) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool expected;
    };
    const Case cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {{{"QT_QPA_PLATFORM", "minimal"}}, true},
        {{{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":1"}}, true},
        // A platform that needs a display of its own kind is no help without one.
        {{{"QT_QPA_PLATFORM", "xcb"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "xcb:sync"}, {"DISPLAY", ":0"}}, true},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, false},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"WAYLAND_DISPLAY", "wayland-1"}}, true},
    };
    for (const auto& c : cases) {
        const auto lookup = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        };
        std::string described;
        for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
        EXPECT_EQ(hasGraphicalSession(lookup), c.expected) << described;
    }
}
#endif

}  // namespace
}  // namespace quillvex
