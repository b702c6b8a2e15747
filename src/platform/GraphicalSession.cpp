#include "platform/GraphicalSession.h"

#include <cstdlib>

namespace quillvex {

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool hasGraphicalSession(const EnvironmentLookup& environment) {
#if defined(_WIN32)
    (void)environment;
    return true;
#else
    const auto named = [&environment](const char* name) {
        const auto value = environment(name);
        return value && !value->empty();
    };
    if (const auto platform = environment("QT_QPA_PLATFORM"); platform && !platform->empty()) {
        // "xcb" and "wayland" (with options after a ":", or a fallback list after ";") need the
        // display they name; any other platform plug-in draws without one.
        const std::string first = platform->substr(0, platform->find_first_of(":;"));
        if (first != "xcb" && first.rfind("wayland", 0) != 0) return true;
        if (first == "xcb") return named("DISPLAY");
        return named("WAYLAND_DISPLAY");
    }
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
#endif
}

}  // namespace quillvex
