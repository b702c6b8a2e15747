/*
 * Picks the wording by the error's dynamic type, so std::filesystem::filesystem_error counts as a
 * system error too.
 */
#include "controller/ErrorText.h"

#include <filesystem>
#include <system_error>

namespace quillvex {

std::string describeError(const std::exception& error) {
    if (dynamic_cast<const std::system_error*>(&error) != nullptr) return error.what();
    return std::string("Exception: ") + error.what();
}

}  // namespace quillvex
