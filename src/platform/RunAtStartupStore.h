#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillvex {

/// Where the platform keeps the programs it starts when the user logs on: the Run key of the
/// registry on Windows, the XDG autostart folder elsewhere. Each entry has a name and the
/// command it launches. Every operation throws std::runtime_error when the place cannot be
/// read or written.
class RunAtStartupStore {
  public:
    virtual ~RunAtStartupStore() = default;

    /// The command of the entry `name` as the platform stores it (for a command of exactly
    /// one program and no argument, that program's path); none when there is no such entry.
    virtual std::optional<std::string> command(std::string_view name) = 0;
    /// Creates or overwrites the entry `name` so that it launches `program` with no argument.
    virtual void write(std::string_view name, std::string_view program) = 0;
    /// Deletes the entry `name`.
    virtual void remove(std::string_view name) = 0;
};

}  // namespace quillvex
