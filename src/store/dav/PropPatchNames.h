#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillvex {

/// The property names a PROPPATCH body mentions, found the way the server has always found
/// them: the content of the first element named "prop" (with any prefix; an opening
/// "propertyupdate" counts too, since only the closing tag must be exactly "prop"), then
/// every opening tag name in it, prefix as written, first occurrence only.
///
/// Hand-written rather than a regular expression so that a large or hostile body costs linear
/// time and no recursion.
class PropPatchNames {
  public:
    static std::vector<std::string> find(std::string_view body);

  private:
    /// The text between the first "<[prefix:]prop...>" and the next "</[prefix:]prop>".
    static std::string_view firstPropContent(std::string_view body);
    static std::vector<std::string> openingTagNames(std::string_view content);
    /// Length of the run of name characters (letters, digits, "_", "-") at `pos`.
    static std::size_t nameRun(std::string_view text, std::size_t pos);
};

}  // namespace quillvex
