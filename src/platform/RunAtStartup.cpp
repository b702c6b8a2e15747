/*
 * Keeps one application name and executable path behind a mutex and applies them to a platform
 * store chosen at compile time. setup() has to come first: registering, unregistering and the
 * registration query throw until a name is stored.
 */
#include "platform/RunAtStartup.h"

#include <stdexcept>

#ifdef _WIN32
#include "platform/windows/RegistryRunAtStartupStore.h"
#else
#include "platform/linux/XdgAutostartStore.h"
#endif

namespace quillvex {

RunAtStartup::RunAtStartup(std::shared_ptr<RunAtStartupStore> store) : store_(std::move(store)) {}

void RunAtStartup::setup(std::string applicationName, std::string applicationPath) {
    if (applicationName.empty())
        throw std::invalid_argument("Run at start-up needs an application name");
    if (applicationPath.empty())
        throw std::invalid_argument("Run at start-up needs the executable path");
    std::lock_guard lock(mutex_);
    applicationName_ = std::move(applicationName);
    applicationPath_ = std::move(applicationPath);
}

bool RunAtStartup::isSetUp() const {
    std::lock_guard lock(mutex_);
    // The name alone answers for both fields, since setup() refuses an empty value before it
    // assigns either.
    return !applicationName_.empty();
}

void RunAtStartup::requireSetUp() const {
    if (!isSetUp()) throw std::runtime_error("Run at start-up is not set up");
}

bool RunAtStartup::isRegistered() {
    std::lock_guard lock(mutex_);
    // Locks mutex_ a second time on this thread through isSetUp(), which works only because the
    // mutex is recursive.
    requireSetUp();
    const auto command = store_->command(applicationName_);
    return command && *command == applicationPath_;
}

void RunAtStartup::registerApplication() {
    std::lock_guard lock(mutex_);
    requireSetUp();
    store_->write(applicationName_, applicationPath_);
}

void RunAtStartup::unregisterApplication() {
    std::lock_guard lock(mutex_);
    // One lock spans the check and the removal, so setup() cannot change the name in between.
    if (isRegistered()) store_->remove(applicationName_);
}

std::shared_ptr<RunAtStartupStore> makeRunAtStartupStore() {
#ifdef _WIN32
    return std::make_shared<RegistryRunAtStartupStore>();
#else
    return std::make_shared<XdgAutostartStore>(XdgAutostartStore::defaultDirectory());
#endif
}

}  // namespace quillvex
