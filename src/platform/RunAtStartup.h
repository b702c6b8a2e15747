#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/RunAtStartupStore.h"

namespace quillvex {

/// Starting the application when the user logs on. Set up once at start with the
/// application's name and the path of the running executable; the entry then counts as
/// registered only when it launches exactly that executable, so an entry of the same name
/// left by another copy of the program is neither claimed nor deleted.
///
/// Every operation blocks on the platform's store and throws std::runtime_error on failure;
/// callers on the user-interface thread run them in the background. Operations take turns, so
/// a register and an unregister started one after the other never interleave.
class RunAtStartup {
  public:
    explicit RunAtStartup(std::shared_ptr<RunAtStartupStore> store);

    /// Records the name and the executable; an empty one is refused with an error.
    void setup(std::string applicationName, std::string applicationPath);
    bool isSetUp() const;

    /// Whether an entry of the application's name launches the application's path exactly.
    bool isRegistered();
    /// Writes the entry (created or overwritten).
    void registerApplication();
    /// Deletes the entry when isRegistered() holds; leaves any other entry in place.
    void unregisterApplication();

  private:
    void requireSetUp() const;

    std::shared_ptr<RunAtStartupStore> store_;
    mutable std::recursive_mutex mutex_;
    std::string applicationName_;
    std::string applicationPath_;
};

/// The store of the platform this program was built for.
std::shared_ptr<RunAtStartupStore> makeRunAtStartupStore();

}  // namespace quillvex
