#include "platform/DriveMounter.h"

namespace quillvex {

DriveLetter DriveLetter::parse(std::string_view text) {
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
