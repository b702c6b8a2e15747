/*
 * Builds the mail settings from a lookup function, which callers can replace to supply values
 * without touching the process environment.
 */
#include "recovery/RecoveryEmailSettings.h"

#include <cstdlib>

namespace quillvex {
namespace {

std::string valueOr(const RecoveryEmailSettings::Lookup& lookup, const char* name,
                    const char* fallback) {
    const auto value = lookup(name);
    // An empty variable counts as unset, so it cannot blank out a default.
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

RecoveryEmailSettings RecoveryEmailSettings::fromEnvironment(const Lookup& lookup) {
    // The values are matched by position to the base address, key and sender members, so this
    // order must follow the declaration.
    return {valueOr(lookup, kApiBaseVariable, QUILLVEX_RECOVERY_EMAIL_API_BASE),
            valueOr(lookup, kApiKeyVariable, ""),
            valueOr(lookup, kSenderVariable, QUILLVEX_RECOVERY_SENDER)};
}

std::optional<std::string> RecoveryEmailSettings::systemEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace quillvex
