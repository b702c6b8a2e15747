/*
 * Builds the errors that carry unsaved file names, and checks a drive letter's text before a
 * DriveLetter is made from it.
 */
#include "platform/DriveMounter.h"

namespace quillvex {

UnsavedWritesError::UnsavedWritesError(std::vector<std::string> files)
    : std::runtime_error("Files written to the drive are not yet saved to the vault"),
      files_(std::move(files)) {}

OpenFilesError::OpenFilesError(std::vector<std::string> files)
    : UnsavedWritesError(std::move(files)) {}

DriveLetter DriveLetter::parse(std::string_view text) {
    // The length is tested first so that both characters exist; "Z:" and "z:" pass with their case
    // kept, "Z" does not.
    const bool isLetter =
        text.size() == 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    if (!isLetter) {
        throw std::runtime_error("Invalid drive letter \"" + std::string(text) +
                                 "\": expected one letter followed by a colon, such as Z:");
    }
    return DriveLetter(std::string(text));
}

}  // namespace quillvex
