#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quillvex {

/// Reads one variable of the environment; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

/// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

/// Whether a window can be shown: on Windows always; elsewhere when an X or Wayland display is
/// named (DISPLAY, WAYLAND_DISPLAY), or when QT_QPA_PLATFORM picks a platform that needs none
/// (offscreen, minimal, vnc...). Qt aborts the process when it finds no display, so the desktop
/// application asks first and explains instead.
bool hasGraphicalSession(const EnvironmentLookup& environment = processEnvironment);

}  // namespace quillvex
