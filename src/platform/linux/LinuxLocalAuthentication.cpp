/*
 * Refuses every verification by throwing instead of returning false, so callers can tell a missing
 * feature from a user who was not verified.
 */
#include "platform/linux/LinuxLocalAuthentication.h"

#ifndef _WIN32

namespace quillvex {

bool LinuxLocalAuthentication::authenticate(std::string_view /*reason*/) {
    throw std::runtime_error("Local user verification is not available on this system");
}

std::shared_ptr<LocalAuthentication> makeLocalAuthentication() {
    return std::make_shared<LinuxLocalAuthentication>();
}

}  // namespace quillvex

#endif
